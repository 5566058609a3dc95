#include "image/picture_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "console/bmp_out_sink.h"
#include "image/bmp.h"
#include "image/byte_view.h"
#include "image/encode.h"
#include "image/picture_sink.h"
#include "tests/support/test_support.h"

namespace orvalis {
namespace {

using testing::Bytes;
using testing::TempDir;

// Overwrites four bytes in place, so b must already reach at + 4; put_be32, for PNG, appends
// instead.
void put_le32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void put_le16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

// A picture as the extractors hand it over: a BMP colour table (blue, green,
// red, 0) of 2^depth distinct colours and a BMP-ready raster whose indices or
// colours change from pixel to pixel.
struct Source {
  int32_t width, height;
  uint16_t depth;
  Bytes palette, raster;
  Picture picture() const {
    return Picture{"X", depth == 24 ? nullptr : palette.data(), raster.data(), width, height, depth,
                   {}};
  }
};

// The raster starts as zeros, with rows padded to a multiple of 4 bytes: 9 pixels at 1 bit take 4
// bytes a row, 3 pixels at 24 bits take 12. The padding stays zero, since the loops below write
// pixels alone.
Source make_source(int32_t width, int32_t height, uint16_t depth) {
  Source s{width, height, depth, Bytes(), Bytes(size_t(bmp_stride(width, depth)) * size_t(height))};
  const size_t stride = bmp_stride(width, depth);
  if (depth < 16) {
    // Four bytes for each of 2^depth colours: 8, 64 or 1024 bytes at 1, 4 or 8 bits.
    s.palette.resize(4u << depth);
    for (size_t i = 0; i < (1u << depth); ++i) {
      s.palette[4 * i] = uint8_t(i * 7 + 1);
      s.palette[4 * i + 1] = uint8_t(i * 13 + 2);
      // Red alone makes the colours distinct, as i stays below 256; blue and green follow other
      // steps, so swapped channels show.
      s.palette[4 * i + 2] = uint8_t(255 - i);
    }
  }
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* row = s.raster.data() + size_t(y) * stride;
      if (depth == 24) {
        row[3 * x] = uint8_t(x * 40 + y);
        row[3 * x + 1] = uint8_t(y * 30 + 5);
        row[3 * x + 2] = uint8_t(x ^ y * 17);
      } else {
        // Wraps the index to the colours there are. At 4 bits the top row begins 0, 3, 6, 9.
        const unsigned index = unsigned(x * 3 + y * 5) & ((1u << depth) - 1);
        const size_t bit = size_t(x) * depth;
        // The leftmost pixel takes the highest bits. At 4 bits pixel 0 is shifted by 4 and pixel 1
        // by 0, so indices 0, 3, 6, 9 make the bytes 0x03, 0x69. OR-ing them in works because the
        // raster began as zeros.
        row[bit / 8] |= uint8_t(index << (8 - depth - bit % 8));
      }
    }
  return s;
}

// What read_picture_file should give for a source picture.
PictureFile expected_of(const Source& s, bool transparent_zero) {
  // Unpacks the raster separately from the reader: rows top first as in the source, padding
  // dropped, one byte a pixel for an index and four (red, green, blue, alpha) for a colour.
  PictureFile e;
  e.width = s.width;
  e.height = s.height;
  e.indexed = s.depth < 16;
  e.file_depth = s.depth;
  const size_t stride = bmp_stride(s.width, s.depth);
  for (int32_t y = 0; y < s.height; ++y)
    for (int32_t x = 0; x < s.width; ++x) {
      const uint8_t* row = s.raster.data() + size_t(y) * stride;
      if (s.depth == 24) {
        e.pixels.insert(e.pixels.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x], 255});
      } else {
        const size_t bit = size_t(x) * s.depth;
        // The reverse of the packing in make_source: shift the pixel down to bit 0, then mask its
        // neighbours off. Byte 0x69 at 4 bits gives 6, then 9.
        e.pixels.push_back(
            uint8_t((row[bit / 8] >> (8 - s.depth - bit % 8)) & ((1 << s.depth) - 1)));
      }
    }
  // From blue, green, red, 0 to red, green, blue, alpha. The loop doesn't run at 24 bits, where
  // the table is empty.
  for (size_t i = 0; i < s.palette.size(); i += 4)
    e.palette.insert(e.palette.end(), {s.palette[i + 2], s.palette[i + 1], s.palette[i],
                                       uint8_t(i == 0 && transparent_zero ? 0 : 255)});
  // A 24-bit picture has no entry 0 to clear, so asking for transparency leaves it opaque.
  e.has_alpha = transparent_zero && e.indexed;
  return e;
}

// Palettes and pixels are compared as true or false, so a failure names the picture instead of
// printing its bytes.
void expect_same(const PictureFile& got, const PictureFile& want, const std::string& what) {
  EXPECT_EQ(got.width, want.width) << what;
  EXPECT_EQ(got.height, want.height) << what;
  EXPECT_EQ(got.indexed, want.indexed) << what;
  EXPECT_EQ(got.file_depth, want.file_depth) << what;
  EXPECT_EQ(got.has_alpha, want.has_alpha) << what;
  EXPECT_TRUE(got.palette == want.palette) << what;
  EXPECT_TRUE(got.pixels == want.pixels) << what;
}

bool read(const Bytes& file, PictureFile& out, std::string& why) {
  return read_picture_file(file.data(), file.size(), out, why);
}

// The same with pixels of noise, which a search for repeats would not
// shrink: each byte of the raster pseudo-random, with its low bits cleared
// (a colour of 5 bits a channel at 24 bits: 0xF8), or not (0xFF).
Source make_noise_source(int32_t width, int32_t height, uint16_t depth, uint8_t mask) {
  Source s = make_source(width, height, depth);
  // Seeded from the size alone, so a picture has the same noise on each run and a failure can be
  // repeated.
  uint32_t x = uint32_t(width * 7919 + height);
  for (uint8_t& b : s.raster) {
    x = x * 1103515245u + 12345u;
    // Takes the top byte because the low bits of such a generator repeat after a few steps. With
    // the mask 0xFF at 4 and 8 bits any byte is still valid, as the table has a colour for each
    // possible index.
    b = uint8_t(x >> 24) & mask;
  }
  return s;
}

// Noise of the values about which the 24-bit filter's differences and sums
// turn over (0 and 255, the middle, a quarter), so that every order of a
// pixel's neighbours and every tie among them occurs many times.
Source make_edge_source(int32_t width, int32_t height) {
  constexpr uint8_t kValues[] = {0, 1, 2, 63, 64, 65, 126, 127, 128, 129, 191, 192, 253, 254, 255};
  Source s = make_source(width, height, 24);
  uint32_t x = 2024;
  for (uint8_t& b : s.raster) {
    x = x * 1103515245u + 12345u;
    // sizeof counts the values because each is one byte: 15 of them, so the remainder is an index
    // from 0 to 14. At 24 bits each raster byte is a channel, so no table limits the values.
    b = kValues[(x >> 16) % sizeof kValues];
  }
  return s;
}

// Sizes chosen at the edges of the row layout: 9 pixels at 1 bit spill into a second byte, 5 at 4
// bits end on half a byte, 3 at 24 bits need padding, and 1 x 1 is the least there is. Width,
// height and depth together must stay unique in this list: the Pillow test names its files by
// them, and a second picture of the same name would overwrite the first.
const Source kSources[] = {make_source(9, 3, 1),
                           make_source(5, 4, 4),
                           make_source(32, 32, 4),
                           make_source(7, 3, 8),
                           make_source(48, 48, 8),
                           make_source(3, 2, 24),
                           make_source(288, 4, 24),
                           make_source(1, 1, 1),
                           make_source(1, 1, 8),
                           make_source(1, 1, 24),
                           make_noise_source(96, 64, 24, 0xF8),
                           make_noise_source(128, 64, 8, 0xFF),
                           make_noise_source(64, 64, 4, 0xFF),
                           make_edge_source(128, 48)};

TEST(PictureFile, ReadsBackEveryBmpWeWrite) {
  TempDir dir;
  for (const Source& s : kSources) {
    const std::string what =
        std::to_string(s.width) + "x" + std::to_string(s.height) + "x" + std::to_string(s.depth);
    const std::string path = dir.file("x.bmp");
    // The same path serves each source in turn, so it must be read back before the next round
    // writes over it.
    ASSERT_EQ(
        bmp_write_file(path.c_str(), s.palette.data(), s.raster.data(), s.width, s.height, s.depth),
        kOk);
    PictureFile got;
    std::string why;
    ASSERT_TRUE(read(testing::read_file(path), got, why)) << what << ": " << why;
    expect_same(got, expected_of(s, false), what);
  }
}

TEST(PictureFile, TopDownBmpReadsAsBottomUp) {
  const Source s = make_source(5, 4, 4);
  const Picture p = s.picture();
  TempDir dir;
  const std::string path = dir.file("x.bmp");
  ASSERT_EQ(bmp_write_file(path.c_str(), p.palette, p.pixels, 5, 4, 4), kOk);
  const Bytes bottom_up = testing::read_file(path);
  // The same rows in the other order, and a negative height.
  const size_t at = kBmpHeaderBytes + 64, stride = bmp_stride(5, 4);
  // Copies the headers and the 16 colours, 54 + 64 = 118 bytes, leaving the rows to be added in
  // the new order.
  Bytes top_down(bottom_up.begin(), bottom_up.begin() + ptrdiff_t(at));
  put_le32(top_down, 22, uint32_t(-4));
  // Row 3 of the file, at bytes 130 to 133, is the top of the picture and so goes first. The
  // expected picture stays the same: a negative height changes the order of storage, not the
  // image.
  for (int row = 3; row >= 0; --row)
    top_down.insert(top_down.end(), bottom_up.begin() + ptrdiff_t(at + size_t(row) * stride),
                    bottom_up.begin() + ptrdiff_t(at + size_t(row + 1) * stride));
  PictureFile got;
  std::string why;
  ASSERT_TRUE(read(top_down, got, why)) << why;
  expect_same(got, expected_of(s, false), "top-down");
}

// Both headers of a BMP, field by field, at the start of b.
void put_headers(Bytes& b, uint32_t pixels_at, uint32_t info_size, int32_t width, int32_t height,
                 uint16_t depth, uint32_t compression) {
  // b must have its final size before this call, as the size is written into the header. Fields
  // not set here keep what b held; in the new buffers of the callers that is 0, and 0 for the
  // colours used at offset 46 means the full 2^depth.
  b[0] = 'B';
  b[1] = 'M';
  put_le32(b, 2, uint32_t(b.size()));
  put_le32(b, 10, pixels_at);
  put_le32(b, 14, info_size);
  put_le32(b, 18, uint32_t(width));
  put_le32(b, 22, uint32_t(height));
  put_le16(b, 26, 1);
  put_le16(b, 28, depth);
  put_le32(b, 30, compression);
}

// A BMP of 8 x 4 pixels at the depth given, rows of alternating bytes 0 and
// 1, with a 40-byte header and a full colour table.
Bytes hand_bmp(uint16_t depth, uint32_t compression = 0) {
  // The table is left all zero, since these tests look at indices and refusals rather than
  // colours. Above 8 bits there is none, and the rows follow the headers directly.
  const size_t table = depth <= 8 ? 4u << depth : 0;
  Bytes b(54 + table + 4 * size_t(bmp_stride(8, depth)));
  put_headers(b, uint32_t(54 + table), 40, 8, 4, depth, compression);
  // The rows begin at an even offset at each depth, so the first byte is 0. At 8 bits the pixels
  // are 0, 1, 0, 1; at 4 bits the bytes 0x00, 0x01 make 0, 0, 0, 1.
  for (size_t i = 54 + table; i < b.size(); ++i) b[i] = uint8_t(i & 1);
  return b;
}

// A 2 x 2 BMP of 32 bits with bit-field masks, after a header of info_size
// bytes (or after a 40-byte one).
Bytes bitfield_bmp(uint32_t info_size, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha,
                   uint32_t compression = 3) {
  // A larger header holds the masks within itself, while a 40-byte one is followed by three, or by
  // four with compression 6. Either way the first mask lands at 14 + 40 = 54, which lets the lines
  // below use fixed offsets.
  const size_t masks_after = info_size == 40 ? (compression == 6 ? 16 : 12) : 0;
  Bytes b(14 + info_size + masks_after + 4 * 2 * 2);
  put_headers(b, uint32_t(14 + info_size + masks_after), info_size, 2, 2, 32, compression);
  put_le32(b, 54, red);
  put_le32(b, 58, green);
  put_le32(b, 62, blue);
  // With three masks after a 40-byte header, offset 66 is already the first pixel, so the alpha
  // argument has no place in the file.
  if (info_size >= 56 || compression == 6) put_le32(b, 66, alpha);
  // Pixels: blue 1, green 2, red 3, alpha 4 (or unused).
  for (size_t i = 0; i < 16; ++i) b[b.size() - 16 + i] = uint8_t(1 + i % 4);
  return b;
}

TEST(PictureFile, BmpThirtyTwoBitsWithAndWithoutAlpha) {
  struct Case {
    const char* what;
    Bytes file;
    uint8_t alpha;  // of every pixel
  };
  // As built, the fourth byte of each pixel is 1, at odd offsets from 57 on. The two loops below
  // set it to 128 in one copy and to 0 in the other, which are the two readings to tell apart.
  Bytes bgrx = hand_bmp(32);
  Bytes bgra = bgrx;
  for (size_t i = 54 + 3; i < bgra.size(); i += 4) bgra[i] = 128;
  for (size_t i = 54 + 3; i < bgrx.size(); i += 4) bgrx[i] = 0;
  // Without masks the fourth bytes decide: all 0 means unused, so opaque, and anything else is
  // alpha. With masks the alpha mask decides: the stored fourth byte is 4 throughout, and it
  // counts where the mask is set and gives 255 where it is 0.
  const Case cases[] = {
      {"BI_RGB, fourth bytes all 0", bgrx, 255},
      {"BI_RGB, fourth bytes alpha", bgra, 128},
      {"V5 BGRA masks", bitfield_bmp(124, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 4},
      {"V4 BGRX masks", bitfield_bmp(108, 0xFF0000, 0xFF00, 0xFF, 0), 255},
      {"40-byte header, three masks after it", bitfield_bmp(40, 0xFF0000, 0xFF00, 0xFF, 0), 255},
      {"40-byte header, four masks after it",
       bitfield_bmp(40, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 6), 4},
  };
  for (const Case& c : cases) {
    PictureFile got;
    std::string why;
    ASSERT_TRUE(read(c.file, got, why)) << c.what << ": " << why;
    EXPECT_FALSE(got.indexed) << c.what;
    EXPECT_EQ(got.file_depth, 32) << c.what;
    // Must be fatal: the loop after it takes each fourth byte as an alpha, which holds only for
    // pixels of four bytes.
    ASSERT_EQ(got.pixels.size(), 4u * got.width * got.height) << c.what;
    for (size_t i = 3; i < got.pixels.size(); i += 4) EXPECT_EQ(got.pixels[i], c.alpha) << c.what;
    EXPECT_EQ(got.has_alpha, c.alpha != 255) << c.what;
  }
  // Blue, green, red as stored: bytes 1, 2, 3 of each pixel.
  PictureFile got;
  std::string why;
  ASSERT_TRUE(read(bitfield_bmp(124, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), got, why));
  // Stored as 1, 2, 3, 4 with blue lowest, the pixel comes back with red first and alpha kept
  // last.
  EXPECT_EQ(Bytes(got.pixels.begin(), got.pixels.begin() + 4), (Bytes{3, 2, 1, 4}));
}

TEST(PictureFile, BmpIndexedVariants) {
  // Colours used smaller than 2^depth: the table has that many entries.
  Bytes two_colours = hand_bmp(8);
  // Three edits that belong together: the count of colours, the offset of the pixels (62) and the
  // removal of the 254 entries no longer counted. The file size at offset 2 keeps its old value,
  // 1110, so the reader must not depend on it.
  put_le32(two_colours, 46, 2);
  put_le32(two_colours, 10, 54 + 8);
  two_colours.erase(two_colours.begin() + 54 + 8, two_colours.begin() + 54 + 1024);
  two_colours[54 + 4] = 9;  // entry 1: blue 9
  PictureFile got;
  std::string why;
  ASSERT_TRUE(read(two_colours, got, why)) << why;
  // Two entries of four bytes. Blue 9, stored first in the file, comes third here, and alpha is
  // filled in as 255.
  EXPECT_EQ(got.palette, (Bytes{0, 0, 0, 255, 0, 0, 9, 255}));
  EXPECT_EQ(got.pixels[0], 0);
  EXPECT_EQ(got.pixels[1], 1);

  // The 12-byte core header: u16 sizes and 3-byte colour table entries.
  Bytes core(14 + 12 + 3 * 16 + 4 * 2);
  // Built without put_headers, whose 32-bit width and height don't fit this layout. The table
  // starts at 14 + 12 = 26, the pixels at 74, and two rows of 4 bytes make 82 in all.
  core[0] = 'B';
  core[1] = 'M';
  put_le32(core, 10, 14 + 12 + 48);
  put_le32(core, 14, 12);
  put_le16(core, 18, 3);
  put_le16(core, 20, 2);
  put_le16(core, 22, 1);
  put_le16(core, 24, 4);
  // Entry 5 starts at 26 + 15 = 41, and red is its third byte, at 43.
  core[26 + 3 * 5 + 2] = 77;     // entry 5: red 77
  core[core.size() - 4] = 0x50;  // top row (last in the file): colour 5, then 0
  ASSERT_TRUE(read(core, got, why)) << why;
  EXPECT_EQ(got.palette.size(), 64u);
  // got still held the picture read before, so this also shows that a second read replaces the
  // pixels rather than adding to them.
  EXPECT_EQ(got.pixels, (Bytes{5, 0, 0, 0, 0, 0}));
  EXPECT_EQ(got.palette[4 * 5], 77);
}

struct Refusal {
  std::string what;
  Bytes file;
  const char* why;  // a part of the answer
};

// The width is set to 99 first, so that the checks for 0 and for no pixels show the reader
// clearing the result on refusal, not merely leaving it untouched. The part of the message shows
// that the expected check refused the file and not some other one.
void expect_refused(const Refusal& r) {
  PictureFile got;
  got.width = 99;
  std::string why;
  EXPECT_FALSE(read(r.file, got, why)) << r.what;
  EXPECT_NE(why.find(r.why), std::string::npos) << r.what << ": " << why;
  EXPECT_EQ(got.width, 0) << r.what;
  EXPECT_TRUE(got.pixels.empty()) << r.what;
}

// Works on a copy, so one good file can serve many cases. The change is a plain function pointer,
// which a lambda converts to only if it captures nothing.
Bytes changed(Bytes b, void (*change)(Bytes&)) {
  change(b);
  return b;
}

// size must not exceed the size of b.
Bytes cut(const Bytes& b, size_t size) {
  return Bytes(b.begin(), b.begin() + ptrdiff_t(size));
}

TEST(PictureFile, BmpRefusals) {
  const Bytes four = hand_bmp(4);  // 54 + 64 + 4 rows of 4 bytes = 134 bytes
  // Offsets are set just past a limit where there is one. In the 134-byte file, pixel data at 135
  // lies past the end; its colour table ends at 118, so pixel data at 100 runs into it. The 8-bit
  // file resized to 1054 bytes ends before its table does, at 1078.
  const std::vector<Refusal> cases = {
      {"RLE8", hand_bmp(8, 1), "RLE"},
      {"RLE4", hand_bmp(4, 2), "RLE"},
      {"JPEG inside", hand_bmp(24, 4), "JPEG"},
      {"compression 9", hand_bmp(24, 9), "unknown compression"},
      {"bit fields at 24 bits", hand_bmp(24, 3), "only for 32-bit"},
      {"bit fields 5-6-5", bitfield_bmp(124, 0xF800, 0x07E0, 0x001F, 0), "bit fields other"},
      {"bit fields red and blue swapped", bitfield_bmp(124, 0xFF, 0xFF00, 0xFF0000, 0),
       "bit fields other"},
      {"bit fields, alpha low", bitfield_bmp(56, 0xFF00, 0xFF0000, 0xFF000000, 0xFF),
       "bit fields other"},
      {"16 bits", hand_bmp(16), "16-bit"},
      {"masks cut short", cut(bitfield_bmp(40, 0xFF0000, 0xFF00, 0xFF, 0), 60), "masks cut short"},
      {"2 bits", changed(four, [](Bytes& b) { put_le16(b, 28, 2); }), "bits per pixel"},
      {"two planes", changed(four, [](Bytes& b) { put_le16(b, 26, 2); }), "planes"},
      {"width 0", changed(four, [](Bytes& b) { put_le32(b, 18, 0); }), "width or height"},
      {"height INT32_MIN", changed(four, [](Bytes& b) { put_le32(b, 22, 0x80000000u); }),
       "larger than"},
      {"header of 20 bytes", changed(four, [](Bytes& b) { put_le32(b, 14, 20); }), "unknown size"},
      {"header past the end", changed(four, [](Bytes& b) { put_le32(b, 14, 0xFFFFFFF0u); }),
       "information header cut short"},
      {"16384 x 16385 pixels",
       changed(four,
               [](Bytes& b) {
                 // One row over: 16384 x 16385 is 2^28 + 16384 pixels. The PNG refusals include
                 // 16384 x 16384, which gets past this limit and is refused for another reason.
                 put_le32(b, 18, 16384);
                 put_le32(b, 22, 16385);
               }),
       "more than this tool reads"},
      {"65536 x 65536 pixels",
       changed(four,
               [](Bytes& b) {
                 // The product is 2^32, which is 0 in 32 bits, so the count must be made in a
                 // wider type. The negative height also has it made from the absolute value.
                 put_le32(b, 18, 65536);
                 put_le32(b, 22, uint32_t(-65536));
               }),
       "more than this tool reads"},
      {"pixel data offset past the end", changed(four, [](Bytes& b) { put_le32(b, 10, 135); }),
       "past the end of the file"},
      {"pixel data offset 2^32 - 1", changed(four, [](Bytes& b) { put_le32(b, 10, 0xFFFFFFFFu); }),
       "past the end of the file"},
      {"pixel data inside the colour table", changed(four, [](Bytes& b) { put_le32(b, 10, 100); }),
       "runs into the pixel data"},
      {"pixel data inside the headers",
       changed(hand_bmp(24), [](Bytes& b) { put_le32(b, 10, 40); }), "inside the headers"},
      {"more colours than 4 bits hold", changed(four, [](Bytes& b) { put_le32(b, 46, 17); }),
       "a colour table of 17 entries"},
      {"colour table larger than the file",
       changed(hand_bmp(8), [](Bytes& b) { b.resize(54 + 1000); }), "past the end of the file"},
      {"colour past the table",
       changed(four,
               [](Bytes& b) {
                 put_le32(b, 46, 1);  // one colour; pixels 0 and 1
                 put_le32(b, 10, 54 + 4);
                 // The high half is pixel 0 with index 0, the one colour there is; the low half is
                 // pixel 1 with index 1, the first index past the table.
                 b[54 + 4] = 0x01;
               }),
       "past the 1 colours"},
      {"last row one byte short", cut(four, four.size() - 1), "file truncated"},
      {"rows cut in the middle", cut(four, 54 + 64 + 6), "file truncated"},
      {"no rows", cut(four, 54 + 64), "file truncated"},
      {"colour table cut", cut(four, 54 + 30), "past the end of the file"},
      {"information header cut", cut(four, 40), "information header cut short"},
      {"file header cut", cut(four, 10), "file header cut short"},
      {"BM alone", cut(four, 2), "file header cut short"},
      {"neither BMP nor PNG", Bytes{'G', 'I', 'F', '8', '9', 'a'}, "neither"},
      {"empty", Bytes(), "neither"},
  };
  for (const Refusal& r : cases) expect_refused(r);
}

// The reader is told the size of the picture a file stands for, or a bound on
// the bytes its pixels take as read. Both are held against the header alone
// (a file cut short right after it is refused for its size), and the bound
// counts the pixels as read, one byte an index or four as RGBA, not the bits
// the file stores.
struct LimitCase {
  std::string what;
  Bytes file;
  PictureFileLimits limits;
  const char* why;  // a part of the refusal; null: read
};

PictureFileLimits sized(int32_t width, int32_t height) {
  PictureFileLimits limits;
  limits.width = width;
  limits.height = height;
  return limits;
}

PictureFileLimits bounded(uint64_t decoded_bytes) {
  PictureFileLimits limits;
  limits.decoded_bytes = decoded_bytes;
  return limits;
}

void expect_limits(const std::vector<LimitCase>& cases) {
  for (const LimitCase& c : cases) {
    PictureFile got;
    std::string why;
    const bool read = read_picture_file(c.file.data(), c.file.size(), c.limits, got, why);
    if (c.why == nullptr) {
      EXPECT_TRUE(read) << c.what << ": " << why;
      continue;
    }
    EXPECT_FALSE(read) << c.what;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    EXPECT_TRUE(got.pixels.empty()) << c.what;
  }
}

TEST(PictureFile, BmpSizeAndBoundHeldAgainstTheHeader) {
  TempDir dir;
  Bytes files[2];  // 48 x 48 at 8 and 24 bits
  for (int i = 0; i < 2; ++i) {
    const Source s = make_source(48, 48, i == 0 ? 8 : 24);
    const std::string path = dir.file("x.bmp");
    ASSERT_EQ(bmp_write_file(path.c_str(), s.palette.data(), s.raster.data(), 48, 48, s.depth),
              kOk);
    files[i] = testing::read_file(path);
  }
  // 16384 x 16384 at 1 bit: the headers and the two colours, no rows.
  Bytes huge(62);
  put_headers(huge, 62, 40, 16384, 16384, 1, 0);
  expect_limits({
      {"16384 x 16384, headers only", huge, sized(288, 136),
       "is 16384 x 16384; the picture is 288 x 136"},
      {"its own size", files[0], sized(48, 48), nullptr},
      {"one column more", files[0], sized(49, 48), "is 48 x 48; the picture is 49 x 48"},
      {"one row less", files[0], sized(48, 47), "is 48 x 48; the picture is 48 x 47"},
      {"indices, a byte each", files[0], bounded(48 * 48), nullptr},
      {"indices, a byte short", files[0], bounded(48 * 48 - 1), "2304 bytes as read"},
      {"24 bits as RGBA", files[1], bounded(48 * 48 * 4), nullptr},
      {"24 bits, the file's bytes", files[1], bounded(48 * 48 * 3), "9216 bytes as read"},
  });
}

// Every pixel as R G B A, through the palette for indexed pictures.
Bytes rgba_of(const PictureFile& p) {
  // Relies on each index lying within the palette, as the reader refuses a picture where one
  // doesn't.
  if (!p.indexed) return p.pixels;
  Bytes out;
  for (uint8_t index : p.pixels)
    out.insert(out.end(), p.palette.begin() + 4 * index, p.palette.begin() + 4 * index + 4);
  return out;
}

// At every level: each compresses its own way (strategy and filter by level
// and kind of picture), the pixels stay.
TEST(PictureFile, ReadsBackEveryPngWeWrite) {
  // Level -1 is zlib's default. The sources at 24 bits go through the transparent round too, where
  // they must come back opaque.
  for (const Source& s : kSources)
    for (bool transparent : {false, true})
      for (int level : {-1, 0, 1, 3, 5, 6, 9}) {
        const std::string what = std::to_string(s.width) + "x" + std::to_string(s.height) + "x" +
                                 std::to_string(s.depth) + (transparent ? " transparent" : "") +
                                 " level " + std::to_string(level);
        Bytes png;
        ASSERT_EQ(encode_png(s.picture(), transparent, png, level), kOk) << what;
        PictureFile got;
        std::string why;
        ASSERT_TRUE(read(png, got, why)) << what << ": " << why;
        expect_same(got, expected_of(s, transparent), what);
      }
}

// Pillow, an independent reader, sees in each PNG the pixels of the BMP of
// the same picture (through the palette: transparency aside with entry 0
// transparent), at the levels that store, search for runs and search fully.
TEST(PictureFile, PillowReadsEveryPngWeWrite) {
  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow";
  TempDir dir;
  for (bool transparent : {false, true}) {
    // The script takes pairs of paths, BMP then PNG, after its option; names keeps the same order,
    // so that line i of its output belongs to names[i].
    std::vector<std::string> argv = {testing::pillow_python(),
                                     ORVALIS_SOURCE_DIR "/tests/support/pil_compare.py"};
    if (transparent) argv.push_back("--rgb");
    std::vector<std::string> names;
    for (const Source& s : kSources)
      for (int level : {0, 3, 9}) {
        // The "-" after the depth matters: the check below looks for "x24-" to tell pictures
        // without a palette, and a width or height of 24 could not match that.
        const std::string name = std::to_string(s.width) + "x" + std::to_string(s.height) + "x" +
                                 std::to_string(s.depth) + "-" + std::to_string(level) +
                                 (transparent ? "t" : "");
        Bytes bmp, png;
        ASSERT_EQ(encode_bmp(s.picture(), bmp), kOk) << name;
        ASSERT_EQ(encode_png(s.picture(), transparent, png, level), kOk) << name;
        for (const auto& [suffix, bytes] : {std::pair{".bmp", &bmp}, std::pair{".png", &png}})
          std::ofstream(dir.file(name + suffix), std::ios::binary)
              .write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        argv.push_back(dir.file(name + ".bmp"));
        argv.push_back(dir.file(name + ".png"));
        names.push_back(name);
      }
    const std::string out = testing::run(argv, "", "/").out;
    // The script's exit status isn't looked at here. If it stops early, too few lines arrive, i
    // falls short of names.size() and the last check prints what it did say.
    std::istringstream lines(out);
    std::string line;
    size_t i = 0;
    for (; std::getline(lines, line) && i < names.size(); ++i) {
      const bool paletted = names[i].find("x24-") == std::string::npos;
      EXPECT_EQ(line, paletted ? "same P P" : "same RGB RGB") << names[i];
    }
    EXPECT_EQ(i, names.size()) << out;
  }
}

TEST(PictureFile, BmpAndPngOfOnePictureReadTheSame) {
  // Compares the two readings with each other rather than with expected_of, so a difference
  // between the formats shows even without a known answer.
  for (const Source& s : kSources) {
    Bytes bmp, png;
    ASSERT_EQ(encode_bmp(s.picture(), bmp), kOk);
    ASSERT_EQ(encode_png(s.picture(), false, png), kOk);
    PictureFile from_bmp, from_png;
    std::string why;
    ASSERT_TRUE(read(bmp, from_bmp, why)) << why;
    ASSERT_TRUE(read(png, from_png, why)) << why;
    EXPECT_TRUE(from_bmp.pixels == from_png.pixels) << s.width;
    EXPECT_TRUE(from_bmp.palette == from_png.palette) << s.width;
  }
}

void put_be32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

// The length counts the data alone, while the CRC covers type and data. That is why the start is
// taken after the length has been appended.
void add_chunk(Bytes& png, const char* type, const Bytes& data) {
  put_be32(png, uint32_t(data.size()));
  const size_t at = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put_be32(png, uint32_t(crc32(0, png.data() + at, uInt(png.size() - at))));
}

// A PNG made chunk by chunk: IHDR, PLTE (for colour type 3), the rows (filter
// byte 0 included) compressed into one IDAT, IEND.
Bytes hand_png(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour_type,
               const Bytes& rows, size_t palette_entries = 0) {
  // depth is in bits per channel and colour_type is PNG's own number: 0 grey, 2 RGB, 3 palette, 4
  // grey with alpha, 6 RGBA. The rows must be packed already; nothing checks them against the
  // size, which lets the refusals below pass rows that don't fit.
  Bytes png(kPngSignature, kPngSignature + 8);
  Bytes ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  // After depth and colour type come compression, filter and interlace methods, all 0, which
  // completes the 13 bytes of an IHDR.
  ihdr.insert(ihdr.end(), {depth, colour_type, 0, 0, 0});
  add_chunk(png, "IHDR", ihdr);
  // Entries are the same grey, 0x40 in each channel. With a count of 0 the chunk is left out, as
  // the case without a palette needs.
  if (palette_entries != 0) add_chunk(png, "PLTE", Bytes(3 * palette_entries, 0x40));
  // length goes in as the room available, the most that the compressed data could take, and comes
  // out as the bytes used; idat is then cut to it.
  uLongf length = compressBound(uLong(rows.size()));
  Bytes idat(length);
  compress(idat.data(), &length, rows.data(), uLong(rows.size()));
  idat.resize(length);
  add_chunk(png, "IDAT", idat);
  add_chunk(png, "IEND", {});
  return png;
}

TEST(PictureFile, PngKindsByHand) {
  // Grey at 2 bits: 0, 1, 2, 3 scale to 0, 85, 170, 255.
  PictureFile got;
  std::string why;
  // 0x1B is 00 01 10 11 in binary, so the four pixels are 0, 1, 2, 3. The 0 before it is the row's
  // filter byte: no filter.
  ASSERT_TRUE(read(hand_png(4, 1, 2, 0, {0, 0x1B}), got, why)) << why;
  EXPECT_EQ(got.pixels,
            (Bytes{0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}));
  EXPECT_EQ(got.file_depth, 2);
  EXPECT_FALSE(got.indexed);
  // Grey and alpha at 16 bits: 0x8180 scales to 0x81, 0x0101 to 1.
  ASSERT_TRUE(read(hand_png(1, 1, 16, 4, {0, 0x81, 0x80, 0x01, 0x01}), got, why)) << why;
  EXPECT_EQ(got.pixels, (Bytes{0x81, 0x81, 0x81, 1}));
  // The depth reported is that of a whole pixel: two channels of 16 bits.
  EXPECT_EQ(got.file_depth, 32);
  EXPECT_TRUE(got.has_alpha);
  // RGBA at 8 bits, as stored.
  ASSERT_TRUE(read(hand_png(1, 1, 8, 6, {0, 1, 2, 3, 255}), got, why)) << why;
  EXPECT_EQ(got.pixels, (Bytes{1, 2, 3, 255}));
  // has_alpha is about the pixels, not the format: the file has an alpha channel, but its single
  // value is 255.
  EXPECT_FALSE(got.has_alpha);
  // Palette at 2 bits: indices kept, the palette as long as PLTE.
  ASSERT_TRUE(read(hand_png(3, 1, 2, 3, {0, 0x24}, 3), got, why)) << why;
  // 0x24 is 00 10 01 00 in binary: indices 0, 2, 1, then two bits of padding.
  EXPECT_EQ(got.pixels, (Bytes{0, 2, 1}));
  // Three entries of four bytes, although 2 bits could index four.
  EXPECT_EQ(got.palette.size(), 12u);
  EXPECT_TRUE(got.indexed);
  EXPECT_EQ(got.file_depth, 2);
}

TEST(PictureFile, PngRefusals) {
  const Source s = make_source(48, 48, 8);
  Bytes good;
  ASSERT_EQ(encode_png(s.picture(), false, good), kOk);
  // Finds the chunk by its type in a PNG just encoded, so the edits below hit the data and the CRC
  // wherever the chunk starts.
  const uint8_t kIdat[] = {'I', 'D', 'A', 'T'};
  const size_t idat = size_t(
      std::search(good.begin(), good.end(), std::begin(kIdat), std::end(kIdat)) - good.begin());
  // IDAT's length stands 4 bytes before its type, its CRC after its data.
  const size_t idat_end = idat + 4 + ByteView{good.data(), good.size()}.be32(idat - 4);
  Bytes before_ihdr(good.begin(), good.begin() + 8);
  // Also 13 bytes long, so only the type tells it from the IHDR that should come first.
  add_chunk(before_ihdr, "vHDR", Bytes(13));
  before_ihdr.insert(before_ihdr.end(), good.begin() + 8, good.end());
  Bytes short_ihdr = good;
  // Offset 11 is the low byte of the first chunk's length, after the 8 bytes of signature; 13
  // becomes 12.
  short_ihdr[11] = 12;
  Bytes bad_data = good, bad_crc = good;
  // Changes the seventh byte of the compressed data, past zlib's 2-byte header. The other edit
  // leaves the data whole and changes one bit of the CRC.
  bad_data[idat + 10] ^= 0x40;
  bad_crc[idat_end + 1] ^= 0x01;
  // An IEND is 12 bytes (length, type, CRC), so cutting those removes it exactly. The large
  // picture needs over 2^28 bytes of rows, while its IDAT is the compressed form of 2000 bytes;
  // deflate gains about 1032 to 1 at best, so the lengths alone prove it impossible.
  const std::vector<Refusal> cases = {
      {"IDAT data changed", bad_data, "PNG: IDAT"},
      {"IDAT CRC changed", bad_crc, "CRC error"},
      {"signature alone", cut(good, 8), "truncated"},
      {"IHDR cut", cut(good, 20), "truncated"},
      {"in the IDAT", cut(good, idat + 40), "truncated"},
      {"IEND missing", cut(good, good.size() - 12), "truncated"},
      {"index past the palette", hand_png(2, 1, 8, 3, {0, 1, 2}, 2), "past the 2 colours"},
      {"no palette", hand_png(2, 1, 8, 3, {0, 1, 0}), "PLTE"},
      {"width 0", hand_png(0, 1, 8, 0, {0}), "PNG: "},
      {"16384 x 16385", hand_png(16384, 16385, 1, 0, {0}), "more than this tool reads"},
      {"a little IDAT for a large picture", hand_png(16384, 16384, 8, 0, Bytes(2000)),
       "cannot hold"},
      {"RGB at 4 bits", hand_png(1, 1, 4, 2, {0, 0}), "PNG: "},
      {"a chunk before IHDR", before_ihdr, "first chunk is not a 13-byte IHDR"},
      {"IHDR of 12 bytes", short_ihdr, "first chunk is not a 13-byte IHDR"},
  };
  for (const Refusal& r : cases) expect_refused(r);
  // Every cut of the file is refused, without reading past it.
  for (size_t n = 8; n < good.size(); n += 97)
    expect_refused({"cut at " + std::to_string(n), cut(good, n), "PNG: "});
}

TEST(PictureFile, PngSizeAndBoundHeldAgainstTheHeader) {
  Bytes grey(64 / 8 + 1, 0), indices(64 / 4 + 1, 0);  // a row: the filter byte, then pixels
  Bytes grey_rows, index_rows;
  for (int y = 0; y < 64; ++y) {
    grey_rows.insert(grey_rows.end(), grey.begin(), grey.end());
    index_rows.insert(index_rows.end(), indices.begin(), indices.end());
  }
  const Bytes one_bit = hand_png(64, 64, 1, 0, grey_rows);  // RGBA as read
  const Bytes two_bits = hand_png(64, 64, 2, 3, index_rows, 4);
  expect_limits({
      {"16384 x 16384, IHDR only", cut(hand_png(16384, 16384, 1, 0, {0}), 33), sized(288, 136),
       "is 16384 x 16384; the picture is 288 x 136"},
      {"its own size", one_bit, sized(64, 64), nullptr},
      {"another size", one_bit, sized(64, 65), "is 64 x 64; the picture is 64 x 65"},
      {"1-bit grey as RGBA", one_bit, bounded(64 * 64 * 4), nullptr},
      {"1-bit grey, a byte short", one_bit, bounded(64 * 64 * 4 - 1), "16384 bytes as read"},
      {"2-bit indices, a byte each", two_bits, bounded(64 * 64), nullptr},
      {"2-bit indices, a byte short", two_bits, bounded(64 * 64 - 1), "4096 bytes as read"},
  });
}

// The file with a chunk put right after IHDR (which is 33 bytes from the
// start), its CRC right or not.
Bytes with_chunk(const Bytes& png, const char* type, const Bytes& data, bool right_crc = true) {
  Bytes chunk;
  add_chunk(chunk, type, data);
  if (!right_crc) chunk.back() ^= 1;
  // Made in one piece, copied into: g++ -O3 misreads the inserts into a
  // vector of 33 bytes as writes past its end.
  Bytes out(png.size() + chunk.size());
  std::copy(png.begin(), png.begin() + 33, out.begin());
  std::copy(chunk.begin(), chunk.end(), out.begin() + 33);
  std::copy(png.begin() + 33, png.end(), out.begin() + 33 + long(chunk.size()));
  return out;
}

Bytes deflated(const Bytes& b) {
  uLongf length = compressBound(uLong(b.size()));
  Bytes out(length);
  compress(out.data(), &length, b.data(), uLong(b.size()));
  out.resize(length);
  return out;
}

Bytes text_chunk(const char* keyword, const Bytes& after) {
  Bytes b(keyword, keyword + std::strlen(keyword) + 1);
  b.insert(b.end(), after.begin(), after.end());
  return b;
}

// Of the chunks beside the image's own only tRNS is read: text, profiles,
// suggested palettes and unknown chunks are passed over, whatever they hold
// or claim, and the picture reads as it does without them.
TEST(PictureFile, PngAncillaryChunksArePassedOver) {
  const Source s = make_noise_source(48, 48, 8, 0xFF);
  Bytes png;
  ASSERT_EQ(encode_png(s.picture(), true, png), kOk);
  const PictureFile want = expected_of(s, true);
  Bytes inflates_to_8_mb = {0};  // compression method 0
  const Bytes text = deflated(Bytes(8 << 20, 'A'));
  inflates_to_8_mb.insert(inflates_to_8_mb.end(), text.begin(), text.end());
  Bytes itxt = {1, 0, 0, 0};  // compressed, method 0, no language, no translated keyword
  itxt.insert(itxt.end(), text.begin(), text.end());
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"tEXt of 1 MiB", with_chunk(png, "tEXt", text_chunk("Comment", Bytes(1 << 20, 'A')))},
      {"zTXt of 8 MiB inflated", with_chunk(png, "zTXt", text_chunk("Comment", inflates_to_8_mb))},
      {"zTXt not deflated", with_chunk(png, "zTXt", text_chunk("Comment", {0, 1, 2, 3}))},
      {"iTXt of 8 MiB inflated", with_chunk(png, "iTXt", text_chunk("XML:com.adobe.xmp", itxt))},
      {"iCCP of no profile", with_chunk(png, "iCCP", text_chunk("ICC", {0, 9, 9, 9}))},
      {"sPLT of no entries", with_chunk(png, "sPLT", text_chunk("x", {8, 1}))},
      {"eXIf of 100 KiB", with_chunk(png, "eXIf", Bytes(100 << 10, 7))},
      {"an unknown chunk of 2 MiB", with_chunk(png, "prVt", Bytes(2 << 20, 1))},
      {"tEXt, CRC wrong", with_chunk(png, "tEXt", text_chunk("Title", {'x'}), false)},
  };
  for (const auto& c : cases) {
    PictureFile got;
    std::string why;
    ASSERT_TRUE(read(c.file, got, why)) << c.what << ": " << why;
    expect_same(got, want, c.what);
  }
}

// Pictures that other programs saved: Pillow writes them from pictures it
// makes, ImageMagick converts some of them; each comes with the R G B A bytes
// (and for paletted sources the indices) it should read back as.
constexpr const char* kPillowScript = R"(
import sys
from PIL import Image
out = sys.argv[1]
w, h = 13, 5
rgb = Image.new('RGB', (w, h))
rgb.putdata([(x * 19 % 256, y * 50, (x * y * 7) % 256) for y in range(h) for x in range(w)])
rgba = rgb.copy()
rgba.putalpha(Image.new('L', (w, h), 200))
rgba.putpixel((0, 0), (1, 2, 3, 0))
grey = rgb.convert('L')
def paletted(colours):
    p = Image.new('P', (w, h))
    p.putpalette([c for i in range(colours) for c in (i * 16 % 256, 255 - i, i * 3 % 256)])
    p.putdata([(x + y * 3) % colours for y in range(h) for x in range(w)])
    return p
p16, p256, p2 = paletted(16), paletted(256), paletted(2)
p16t = p16.copy()
p16t.info['transparency'] = 3
grey16 = Image.new('I;16', (w, h))
grey16.putdata([v * 257 for v in grey.getdata()])
cases = [
    ('pil-rgb.png', rgb, rgb, {}), ('pil-rgba.png', rgba, rgba, {}),
    ('pil-grey.png', grey, grey, {}), ('pil-grey-alpha.png', grey.convert('LA'), grey.convert('LA'), {}),
    ('pil-grey16.png', grey16, grey, {}),
    ('pil-p16-4bit.png', p16, p16, {'bits': 4}), ('pil-p256.png', p256, p256, {}),
    ('pil-p2-1bit.png', p2, p2, {'bits': 1}),
    ('pil-p16-trns.png', p16t, p16t, {'transparency': 3}),
    ('pil-rgb-key.png', rgb, None, {'transparency': rgb.getpixel((1, 1))}),
    ('pil-rgb.bmp', rgb, rgb, {}), ('pil-rgba.bmp', rgba, rgba, {}),
    ('pil-p256.bmp', p256, p256, {}), ('pil-p16.bmp', p16, p16, {}),
    ('pil-grey.bmp', grey, grey, {}), ('pil-1bit.bmp', rgb.convert('1'), rgb.convert('1'), {}),
]
for name, image, expected, options in cases:
    image.save(out + '/' + name, **options)
    if expected is None:
        key = rgb.getpixel((1, 1))
        expected = rgb.convert('RGBA')
        expected.putdata([(r, g, b, 0 if (r, g, b) == key else 255) for r, g, b, a in expected.getdata()])
    open(out + '/' + name + '.rgba', 'wb').write(expected.convert('RGBA').tobytes())
    if expected.mode == 'P':
        open(out + '/' + name + '.idx', 'wb').write(expected.tobytes())
    print(name)
)";

// ImageMagick conversions: output name, then the arguments between the source
// file and the output ("-" for none).
constexpr const char* kConvertCases[][3] = {
    {"im-v5-rgb.bmp", "pil-rgb.png", "-"},
    {"im-v5-rgba.bmp", "pil-rgba.png", "-"},
    {"BMP3:im-bmp3-rgb.bmp", "pil-rgb.png", "-"},
    {"BMP3:im-bmp3-p16.bmp", "pil-p16-4bit.png", "-type palette"},
    {"im-v5-p16.bmp", "pil-p16-4bit.png", "-type palette"},
    {"im-v5-p256.bmp", "pil-p256.png", "-type palette -compress none"},
    {"BMP3:im-bmp3-p256.bmp", "pil-p256.png", "-type palette -compress none"},
    {"im-core-rgb.bmp", "pil-rgb.png", "-define bmp:format=bmp2"},
    {"im-core-p16.bmp", "pil-p16-4bit.png", "-type palette -define bmp:format=bmp2"},
    {"PNG8:im-png8.png", "pil-p16-4bit.png", "-"},
    {"PNG24:im-png24.png", "pil-rgb.png", "-"},
    {"PNG32:im-png32.png", "pil-rgba.png", "-"},
    {"PNG48:im-png48.png", "pil-rgb.png", "-"},
    {"PNG64:im-png64.png", "pil-rgba.png", "-"},
    {"im-interlaced.png", "pil-rgba.png", "-interlace PNG"},
    {"im-interlaced-p.png", "pil-p16-4bit.png", "-interlace PNG"},
};

void expect_reads_as_saved(const std::string& dir, const std::string& name,
                           const std::string& expected_of) {
  // expected_of names the Pillow file whose .rgba is compared: the file itself, or the source of
  // an ImageMagick conversion. A fatal failure here leaves this function but not the caller's
  // loop, so the files after it are still checked.
  PictureFile got;
  std::string why;
  ASSERT_TRUE(read(testing::read_file(dir + "/" + name), got, why)) << name << ": " << why;
  EXPECT_EQ(got.width, 13) << name;
  EXPECT_EQ(got.height, 5) << name;
  EXPECT_TRUE(rgba_of(got) == testing::read_file(dir + "/" + expected_of + ".rgba")) << name;
  const Bytes rgba = rgba_of(got);
  bool opaque = true;
  for (size_t i = 3; i < rgba.size(); i += 4) opaque = opaque && rgba[i] == 255;
  // The alpha flag is held against the pixels just read: true exactly when one of them isn't
  // opaque.
  EXPECT_EQ(got.has_alpha, !opaque) << name;
  // Indices as saved, where the saver kept them (ImageMagick orders palettes
  // its own way).
  if (name.rfind("pil-", 0) == 0 && testing::file_exists(dir + "/" + name + ".idx")) {
    // The saver writes an .idx only for pictures in palette mode, so such a file must read as
    // indexed and with the same indices, not merely the same colours.
    EXPECT_TRUE(got.indexed) << name;
    EXPECT_TRUE(got.pixels == testing::read_file(dir + "/" + name + ".idx")) << name;
  }
}

TEST(PictureFile, ReadsWhatPillowAndImageMagickSave) {
  if (testing::pillow_python() != "/usr/bin/python3")
    GTEST_SKIP() << "needs /usr/bin/python3 with Pillow";
  if (!testing::file_exists("/usr/bin/convert"))
    GTEST_SKIP() << "needs ImageMagick's /usr/bin/convert";
  TempDir dir;
  const testing::RunResult made =
      testing::run({"/usr/bin/python3", "-c", kPillowScript, dir.path()}, "", dir.path());
  ASSERT_EQ(made.status, 0) << made.err;
  std::istringstream names(made.out);
  std::string name;
  int pillow_files = 0;
  while (std::getline(names, name)) {
    expect_reads_as_saved(dir.path(), name, name);
    ++pillow_files;
  }
  EXPECT_EQ(pillow_files, 16);

  std::string script = "set -e\n";
  for (const auto& c : kConvertCases)
    script += std::string("/usr/bin/convert ") + c[1] + " " +
              (c[2][0] == '-' && c[2][1] == 0 ? "" : c[2]) + " " + c[0] + "\n";
  const testing::RunResult converted = testing::run({"/bin/sh", "-c", script}, "", dir.path());
  ASSERT_EQ(converted.status, 0) << converted.err;
  for (const auto& c : kConvertCases) {
    const std::string out = c[0];
    expect_reads_as_saved(dir.path(), out.substr(out.find(':') + 1), c[1]);
  }
  // The BMP headers ImageMagick wrote: V5 unless told otherwise.
  EXPECT_EQ(testing::le32(testing::read_file(dir.file("im-v5-rgba.bmp")), 14), 124u);
  EXPECT_EQ(testing::le32(testing::read_file(dir.file("im-bmp3-p16.bmp")), 14), 40u);
  EXPECT_EQ(testing::le32(testing::read_file(dir.file("im-core-p16.bmp")), 14), 12u);

  // Its 8-bit BMP files are RLE-compressed unless told otherwise: refused.
  ASSERT_EQ(testing::run({"/usr/bin/convert", "pil-p256.png", "-type", "palette", "im-rle8.bmp"},
                         "", dir.path())
                .status,
            0);
  expect_refused({"ImageMagick's RLE8", testing::read_file(dir.file("im-rle8.bmp")), "RLE"});
}

}  // namespace
}  // namespace orvalis
