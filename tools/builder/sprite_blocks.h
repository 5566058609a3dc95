#pragma once
// Sprite banks and the blocks that hold them, as the game stores them. A bank
// built here is laid out header (76 bytes), palette blocks, frame table, pixel
// area, every number big-endian and every header offset counted from byte 4.
// Fixtures that need a bank the layout cannot express patch its bytes after
// building (the header words sit at the kBank* positions below).
#include <cstdint>
#include <vector>

#include "tools/builder/archive_builder.h"
#include "tools/builder/art.h"

namespace orvalis::builder {

constexpr size_t kBankHeaderBytes = 76;
constexpr size_t kBankPaletteAreaAt = 4;  // header word positions in the bank
constexpr size_t kBankBlockSizeAt = 8;
constexpr size_t kBankFrameTableAt = 12;
constexpr size_t kBankPixelAreaAt = 44;
constexpr size_t kFrameRecordBytes = 16;

constexpr size_t kSoldierBlockBytes = 52000;
constexpr int kFirstSoldierEntry = 402;  // banks 10100 .. 11100, then 11300 at 413
constexpr size_t kGeneralBlockBytes = 300000;

struct SpriteFrame {
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t depth_flag = 0;  // 0: 4 bits a pixel, anything else 8 bits
  uint16_t palette_offset = 0;
  uint32_t pixel_offset = 0;  // from the start of the pixel area
  uint32_t unused = 0;        // record bytes 12-15
};

struct SpriteBankParts {
  uint32_t word0 = 0;                 // header word 0
  uint32_t block_size = 0;            // palette block size
  std::vector<Bytes> palette_blocks;  // block_size bytes each
  std::vector<SpriteFrame> frames;
  uint16_t frame_table_word = 0;  // frame table bytes 2-3
  Bytes pixels;                   // the pixel area
  uint8_t filler = 0;             // the header words that are not read
};

// Lays the parts out. Throws when a palette block is not block_size bytes.
Bytes sprite_bank(const SpriteBankParts& parts);

// Byte positions in a bank built by sprite_bank.
size_t bank_palette_area(const SpriteBankParts& parts);
size_t bank_frame_table(const SpriteBankParts& parts);
size_t bank_frame_record(const SpriteBankParts& parts, int frame);  // frame counted from 1
size_t bank_pixel_area(const SpriteBankParts& parts);

// Appends the canvas's pixels (4 bits: two a byte, the left one high; 8 bits:
// one a byte) to the pixel area and a record for them; answers the record.
SpriteFrame& add_frame(SpriteBankParts& parts, const Canvas& canvas, bool eight_bit,
                       uint16_t palette_offset);

// A soldier block: the bank at byte 0, padded with zeros to 52000 bytes.
Bytes soldier_block(const Bytes& bank);
// A general block: 4 unused bytes, the bank start word, the bank at `start`,
// padded with zeros to `size` bytes (at least the bank's end). The extractor
// reads 300000 bytes, so a short block needs archive bytes after it.
Bytes general_block(const Bytes& bank, uint32_t start, size_t size = 0);

// The directory entry of general bank n (0 .. 181, no 125): 414 + n up to
// bank 124, 413 + n from 126 to 179, 500 + n for 180 and 181.
int general_entry(int bank);

// A hostile bank that fills a soldier block: palette blocks of 1 byte and
// `frames` 4-bit frames of 8 x 1 pixels, all on palette offset 0 and one
// shared row of pixels. Every palette block writes every frame, so 1600
// frames describe some 42 million pictures (a real bank gives a few hundred).
Bytes picture_bomb_bank(int frames = 1600);
// A bank of one palette block and `frames` such frames: `frames` pictures.
Bytes many_frames_bank(int frames);

// Sample banks: every frame shows its bank and frame number. The sample
// places a general bank at every bank number, passed over or not.
Bytes sample_soldier_bank(int number);
Bytes sample_general_bank(int number);
void add_sample_soldiers(ArchiveBuilder& archive);
void add_sample_generals(ArchiveBuilder& archive);

}  // namespace orvalis::builder
