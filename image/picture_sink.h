#pragma once
// Where pictures go. The extractors describe each picture they have decoded
// and hand it to a sink; the sink decides what becomes of it: the dialogue's
// sink writes a BMP into the current directory, the command-line tool's writes
// BMP or PNG into a folder, or only lists it.
#include <cstdint>

#include "image/result.h"

namespace orvalis {

constexpr uint64_t kNoOrigin = UINT64_MAX;

// How a picture's pixels are stored. Everywhere in the archive colour words
// are big-endian and 4-bit pixels are two a byte, the left one in the high
// half (the BMP order), so neither needs a field of its own.
enum class StoredPixels : uint8_t {
  kUnknown,     // not described (a picture made up by a test, say)
  kIndexRows,   // height rows of width * depth / 8 bytes of palette indices
  kColourRows,  // height rows of width colour words (2 bytes a pixel)
  kTiles,       // tiles as tile2rect takes them, one byte or half a byte a pixel
};

// The tile grid of a tiled picture, in tile2rect's terms.
struct TileGrid {
  uint32_t across = 0, down = 0;   // tiles
  uint32_t width = 0, height = 0;  // of one tile, in pixels and rows
};

// Where a picture's stored bytes lie in the archive and in which form: the
// manifests' offsets, and all that is needed to put an edited picture back.
// Rows lie `stride` bytes apart: a picture cropped out of a larger canvas has
// the canvas's stride, one stored on its own has its row's length.
struct Origin {
  uint64_t palette = kNoOrigin;  // first stored colour word of its palette
  uint64_t pixels = kNoOrigin;   // first stored pixel byte
  uint32_t colours = 0;          // colour words of the palette the picture uses (0: none)
  StoredPixels form = StoredPixels::kUnknown;
  uint32_t stride = 0;  // kIndexRows, kColourRows: bytes from a row to the next
  TileGrid tiles;       // kTiles
};

// A palette of `colours` colour words at `palette` and index rows `stride`
// bytes apart from `pixels`.
constexpr Origin indexed_origin(uint64_t palette, uint32_t colours, uint64_t pixels,
                                uint32_t stride) {
  return {palette, pixels, colours, StoredPixels::kIndexRows, stride, {}};
}

// Direct-colour rows `stride` bytes apart from `pixels`, no palette.
constexpr Origin colour_origin(uint64_t pixels, uint32_t stride) {
  return {kNoOrigin, pixels, 0, StoredPixels::kColourRows, stride, {}};
}

// Bytes of the archive that an extractor read to find a picture, as neither
// its palette nor its pixels: a size, an offset, a marker. Changing them
// changes where, or whether, the picture is found.
enum class StructureRole : uint8_t {
  kBankPlace,    // where the sprite bank starts in its block
  kBankHeader,   // the sprite bank's header: where its palettes, frames and pixels lie
  kFrameCount,   // the sprite bank's frame count
  kFrameRecord,  // the frame's record: its size, depth, palette and pixel offsets
  kMarker,       // the marker the picture is found by
};

struct StructureSpan {
  uint64_t offset;
  uint32_t length;
  StructureRole role;
};

// The order of a raster's rows.
enum class RowOrder : uint8_t {
  kTopFirst,
  kBottomFirst,  // as a BMP file holds them: only to a sink that takes_bottom_first
};

struct Picture {
  const char* name;        // the file name's stem, "FACE_000": the front end adds ".BMP" or ".PNG"
  const uint8_t* palette;  // BMP colour table of 2^depth entries; null at 24 bits
  const uint8_t* pixels;   // BMP-ready raster, its rows in `rows` order
  int32_t width;
  int32_t height;
  uint16_t depth;  // 1, 4, 8 or 24
  Origin origin;
  RowOrder rows = RowOrder::kTopFirst;
  // What else was read to find it; archive offsets, as in origin.
  const StructureSpan* structure = nullptr;
  uint32_t structure_spans = 0;
};

class PictureSink {
 public:
  virtual ~PictureSink() = default;
  // Whether pictures may come bottom row first: a decoder that can lay its
  // rows either way then spares a BMP writer the reversal.
  virtual bool takes_bottom_first() const { return false; }
  // Room for the raster of the next picture, of that size and depth, where
  // the sink would otherwise copy it: a decoder that builds the rows there,
  // bottom row first (as a BMP file holds them), and then writes that very
  // picture spares it the copy. Null when it has none. The room is the
  // sink's, and lasts until its next call.
  virtual uint8_t* room(int32_t /*width*/, int32_t /*height*/, uint16_t /*depth*/) {
    return nullptr;
  }
  // 0, or the result code of the failure (-501 bad picture, -602 not written).
  // Prints nothing on failure: the caller reports.
  virtual Result write(const Picture& picture) = 0;
};

}  // namespace orvalis
