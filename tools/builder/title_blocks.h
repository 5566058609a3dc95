#pragma once
// The blocks of menu answer 4.
//  - Scan window: 650000 bytes, 68608 bytes past the offset of entry 673.
//    Pictures stand anywhere in it, each a 6-byte marker and a paletted block
//    (colour words, then the pixels): screens 320 x 240 at 8 bits, KUNSHU
//    pictures 160 x 240 at 8 bits, TITLE pictures 32 x 16 at 4 bits.
//  - Meeting scenes: scene i's pixels a 512 x 256 raster at 8 bits at entry
//    649 + i; its palette 256 colour words 9440 bytes past entry 653, 658,
//    656 or 659.
//  - Game-over block (entry 644): 70400 bytes; byte 7 is the start byte s,
//    from which lie picture 1's palette and 512 x 256 raster at 4 bits,
//    picture 2's palette and 184 x 24 pixels at 4 bits, and picture 3's
//    48 x 48 pixels at 8 bits, whose palette is the one at entry 603.
#include <vector>

#include "tools/builder/archive_builder.h"

namespace orvalis::builder {

constexpr size_t kScanBytes = 650000;
constexpr uint32_t kScanSkip = 68608;
constexpr int kScanEntry = 673;

enum class ScanKind { screen, kunshu, title };
struct ScanShape {
  Bytes marker;  // 6 bytes
  int width, height, depth;
  size_t palette_bytes, pixel_bytes;
};
const ScanShape& scan_shape(ScanKind kind);

// Writes the marker, the palette and the pixels of one picture at `at` of
// the window, growing it when the picture runs past its end.
void put_scan_picture(Bytes& window, size_t at, ScanKind kind, const Bytes& palette,
                      const Bytes& pixels);
// The marker alone.
void put_scan_marker(Bytes& window, size_t at, ScanKind kind);
// Places the window (of any length: shorter cuts the scan buffer short,
// longer holds what follows it) 68608 bytes past entry 673's offset; answers
// the window's offset.
uint32_t add_scan_window(ArchiveBuilder& archive, const Bytes& window);

constexpr int kMeetingFirstPixelEntry = 649;
constexpr uint32_t kMeetingPaletteSkip = 9440;
constexpr size_t kMeetingRasterBytes = 512 * 256;
// The palette entries of scenes 0 to 3.
constexpr int kMeetingPaletteEntries[4] = {653, 658, 656, 659};

// A block with the 512 palette bytes 9440 bytes in, placed at `entry`;
// answers the palette's offset.
uint32_t place_meeting_palette(ArchiveBuilder& archive, int entry, const Bytes& palette);
// Scene i's raster at entry 649 + i; answers its offset.
uint32_t place_meeting_raster(ArchiveBuilder& archive, int scene, const Bytes& raster);

constexpr size_t kGameOverBlockBytes = 70400;
constexpr int kGameOverEntry = 644;
constexpr int kGameOverPaletteEntry = 603;

struct GameOverParts {
  uint8_t start;   // s
  Bytes palette1;  // 32 bytes
  Bytes raster1;   // 65536 bytes: 512 x 256 at 4 bits
  Bytes palette2;  // 32 bytes
  Bytes pixels2;   // 2208 bytes: 184 x 24 at 4 bits
  Bytes pixels3;   // 2304 bytes: 48 x 48 at 8 bits
  uint8_t fill;    // every other byte
};
// The parts from s on, then byte 7 set to s (over a palette that starts
// below byte 8).
Bytes game_over_block(const GameOverParts& parts);

// Recognisable samples: every picture shows its name over a ramp; the parts
// of the stored rasters that are dropped hold a cross, so a wrong crop shows.
Bytes sample_scan_window();
void add_sample_titles(ArchiveBuilder& archive);

}  // namespace orvalis::builder
