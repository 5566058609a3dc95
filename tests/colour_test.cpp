#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/colour.h"
#include "image/pal0_sink.h"
#include "tests/support/recording_sink.h"

namespace orvalis {
namespace {

TEST(Colour, StoredWordsBecomePaletteEntries) {
  struct Case {
    uint8_t hi, lo;
    uint8_t entry[4];
  };
  const Case cases[] = {
      {0x7C, 0x00, {0xF8, 0x00, 0x00, 0x00}},  // blue 31
      {0x03, 0xE0, {0x00, 0xF8, 0x00, 0x00}},  // green 31
      {0x00, 0x1F, {0x00, 0x00, 0xF8, 0x00}},  // red 31
      {0x80, 0x00, {0x00, 0x00, 0x00, 0x00}},  // bit 15 alone changes nothing
      {0xFF, 0xFF, {0xF8, 0xF8, 0xF8, 0x00}}, {0x12, 0x34, {0x20, 0x88, 0xA0, 0x00}},
  };
  for (const Case& c : cases) {
    const uint8_t word[2] = {c.hi, c.lo};
    uint8_t entry[4] = {9, 9, 9, 9};
    ASSERT_EQ(dec_ss_pal(word, entry, 1), 0);
    EXPECT_EQ(0, std::memcmp(entry, c.entry, 4)) << std::hex << int(c.hi) << int(c.lo);
  }
}

TEST(Colour, Pal0OverrideForcesEntryZeroOnly) {
  const uint8_t words[4] = {0x7C, 0x00, 0x00, 0x1F};
  uint8_t palette[8];
  ASSERT_EQ(dec_ss_pal(words, palette, 2), 0);
  const uint8_t pixels[4] = {0x01, 0, 0, 0};
  const Picture picture{"P", palette, pixels, 8, 1, 1, {}};
  for (bool on : {false, true}) {
    testing::RecordingSink kept;
    Pal0Sink sink(kept, on);
    ASSERT_EQ(sink.write(picture), 0);
    ASSERT_EQ(kept.pictures.size(), 1u);
    const std::vector<uint8_t> entries = {
        uint8_t(on ? 1 : 0xF8), uint8_t(on ? 1 : 0), uint8_t(on ? 1 : 0), 0, 0, 0, 0xF8, 0};
    EXPECT_EQ(kept.pictures[0].palette, entries) << on;
    EXPECT_EQ(kept.pictures[0].pixels, std::vector<uint8_t>(pixels, pixels + 4)) << on;
  }
  // The decoder's own table is left as it was; 24-bit pictures pass as they are.
  EXPECT_EQ(palette[0], 0xF8);
  testing::RecordingSink kept;
  Pal0Sink sink(kept, true);
  const uint8_t rgb[4] = {7, 8, 9, 0};
  ASSERT_EQ(sink.write({"Q.BMP", nullptr, rgb, 1, 1, 24, {}}), 0);
  EXPECT_EQ(kept.pictures[0].pixels, std::vector<uint8_t>(rgb, rgb + 4));
  // It takes pictures bottom row first when the sink behind it does.
  for (const bool bottom_first : {false, true}) {
    testing::RecordingSink behind(-1, bottom_first);
    EXPECT_EQ(Pal0Sink(behind, true).takes_bottom_first(), bottom_first);
  }
}

TEST(Colour, RefusalsWriteNothing) {
  uint8_t words[2] = {0x12, 0x34}, palette[4] = {7, 7, 7, 7}, out[3];
  EXPECT_EQ(dec_ss_pal(words, palette, 0), kBadArgument);
  EXPECT_EQ(dec_ss_pal(nullptr, palette, 1), kBadArgument);
  EXPECT_EQ(dec_ss_pal(words, nullptr, 1), kBadArgument);
  EXPECT_EQ(palette[0], 7);
  EXPECT_EQ(rgb555_unpack(0, nullptr), kBadArgument);
  EXPECT_EQ(rgb555_unpack(0x7FFF, out), 0);
  EXPECT_EQ(dec_ss_hc(words, out, 0, 1), kBadArgument);
  EXPECT_EQ(dec_ss_hc(nullptr, out, 1, 1), kBadArgument);
  EXPECT_EQ(dec_ss_hc(words, nullptr, 1, 1), kBadArgument);
}

TEST(Colour, DirectColourSizesThatWrapAroundAreRefused) {
  // 65537 x 32768 words are 2^32 + 65536 bytes: in 32 bits a mere 65536, and
  // in place only that much would be copied while all of it is read.
  uint8_t words[4] = {1, 2, 3, 4}, out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  for (auto [w, h] :
       {std::pair<uint32_t, uint32_t>{65537, 32768}, {65536, 32768}, {UINT32_MAX, 3}}) {
    EXPECT_EQ(dec_ss_hc(words, words, w, h), kBadArgument) << w << " x " << h;
    EXPECT_EQ(dec_ss_hc(words, out, w, h), kBadArgument) << w << " x " << h;
  }
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(words[0], 1);
}

TEST(Colour, DirectColourRowsArePaddedAndInPlaceMatches) {
  // The colour words below, bytes i * 37 + 11, as blue, green and red: each
  // 5-bit field of 0bbbbbgggggrrrrr times 8, worked out by hand.
  constexpr uint8_t kPixels[15][3] = {{0x10, 0xC8, 0x80}, {0xA8, 0x58, 0xD0}, {0x38, 0xF0, 0x20},
                                      {0xD0, 0x40, 0x70}, {0x60, 0xD0, 0xC0}, {0xF8, 0x68, 0x10},
                                      {0x88, 0xF8, 0x60}, {0x20, 0x48, 0xB0}, {0xB0, 0xE0, 0x00},
                                      {0x48, 0x70, 0x50}, {0xD8, 0xC0, 0xA0}, {0x70, 0x50, 0xF0},
                                      {0x00, 0xE8, 0x40}, {0x98, 0x78, 0x90}, {0x28, 0xC8, 0xE0}};
  for (uint32_t width : {1u, 3u, 4u, 5u}) {
    const uint32_t height = 3;
    std::vector<uint8_t> words(width * height * 2);
    for (size_t i = 0; i < words.size(); ++i) words[i] = uint8_t(i * 37 + 11);
    const uint32_t row = 3 * width + width % 4;
    std::vector<uint8_t> separate(row * height, 0xAA);
    ASSERT_EQ(dec_ss_hc(words.data(), separate.data(), width, height), 0);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x)
        EXPECT_EQ(0, std::memcmp(&separate[y * row + x * 3], kPixels[y * width + x], 3))
            << width << ": " << x << ", " << y;
      for (uint32_t p = 3 * width; p < row; ++p) EXPECT_EQ(separate[y * row + p], 0) << width;
    }
    std::vector<uint8_t> in_place(row * height, 0);
    std::memcpy(in_place.data(), words.data(), words.size());
    ASSERT_EQ(dec_ss_hc(in_place.data(), in_place.data(), width, height), 0);
    EXPECT_EQ(in_place, separate) << width;
  }
}

// Rows read where they lie in a wider canvas, under each instruction set
// the processor offers: every width up to past two of the 32-pixel steps and
// the sixteen- and eight-pixel ones after them, each into a destination of exactly its
// size (a store past the last pixel is caught under the sanitizers), padding
// zero; and read upwards from the last row, the same rows the last first.
TEST(Colour, DirectColourRowsReadFromACanvas) {
  constexpr uint32_t kHeight = 3;
  for (const Isa most : kEveryIsa) {
    if (!isa_available(most)) continue;
    SCOPED_TRACE(int(most));
    for (uint32_t width = 1; width <= 95; ++width) {
      const size_t source_stride = 2 * size_t(width) + 6;
      std::vector<uint8_t> canvas(source_stride * kHeight);
      for (size_t i = 0; i < canvas.size(); ++i) canvas[i] = uint8_t(i * 37 + 11);
      const size_t row = 3 * width + width % 4;
      std::vector<uint8_t> rows(row * kHeight, 0xAA);
      ASSERT_EQ(dec_ss_hc_rows(canvas.data(), ptrdiff_t(source_stride), rows.data(), width, kHeight,
                               most),
                0);
      std::vector<uint8_t> upwards(rows.size(), 0xAA);
      ASSERT_EQ(dec_ss_hc_rows(canvas.data() + source_stride * (kHeight - 1),
                               -ptrdiff_t(source_stride), upwards.data(), width, kHeight, most),
                0);
      for (uint32_t y = 0; y < kHeight; ++y)
        EXPECT_TRUE(std::equal(rows.begin() + long(y * row), rows.begin() + long((y + 1) * row),
                               upwards.begin() + long((kHeight - 1 - y) * row)))
            << width << ": row " << y;
      for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
          const uint8_t* word = &canvas[y * source_stride + 2 * x];
          uint8_t want[3];
          rgb555_unpack(uint16_t(word[0] << 8 | word[1]), want);
          EXPECT_EQ(0, std::memcmp(&rows[y * row + x * 3], want, 3))
              << width << ": " << x << ", " << y;
        }
        for (size_t p = 3 * width; p < row; ++p) EXPECT_EQ(rows[y * row + p], 0) << width;
      }
    }
  }
  uint8_t words[2] = {}, out[4] = {};
  EXPECT_EQ(dec_ss_hc_rows(words, 2, out, 0, 1), kBadArgument);
  EXPECT_EQ(dec_ss_hc_rows(nullptr, 2, out, 1, 1), kBadArgument);
  EXPECT_EQ(dec_ss_hc_rows(words, 2, nullptr, 1, 1), kBadArgument);
}

// Every colour word, unpacked and packed again with itself as the word
// replaced, comes back whole, bit 15 included, and nothing counts as rounded.
TEST(ColourPack, IsTheExactInverseOfUnpackForEveryWord) {
  for (uint32_t w = 0; w <= 0xFFFF; ++w) {
    uint8_t bgr[3];
    rgb555_unpack(uint16_t(w), bgr);
    bool rounded = true;
    ASSERT_EQ(rgb555_pack(bgr, uint16_t(w), rounded), w);
    ASSERT_FALSE(rounded);
  }
}

TEST(ColourPack, KeepsBit15OfTheWordReplacedAndRoundsDown) {
  struct Case {
    uint8_t b, g, r;
    uint16_t kept, word;
    bool rounded;
  };
  const Case cases[] = {
      {0xF8, 0x00, 0x00, 0x0000, 0x7C00, false}, {0xF8, 0x00, 0x00, 0x8000, 0xFC00, false},
      {0x00, 0x00, 0x00, 0xFFFF, 0x8000, false},  // bit 15 alone survives
      {0xFF, 0xFF, 0xFF, 0x0000, 0x7FFF, true},   // 255 rounds down to 31
      {0x01, 0x01, 0x01, 0x0000, 0x0000, true},   // the palette-0 colour
      {0x20, 0x88, 0xA7, 0x8000, 0x9234, true},
  };
  for (const Case& c : cases) {
    const uint8_t bgr[3] = {c.b, c.g, c.r};
    bool rounded = !c.rounded;
    EXPECT_EQ(rgb555_pack(bgr, c.kept, rounded), c.word);
    EXPECT_EQ(rounded, c.rounded);
  }
}

// Pixels as picture files are read (R, G, B, A) give the words their BMP rows
// give: every count around the eight pixels taken at a time, bit 15 of the
// words replaced kept, rounded pixels counted alike.
TEST(ColourPack, RgbaPixelsGiveTheWordsTheirRowsGive) {
  for (const uint32_t count : {1u, 7u, 8u, 9u, 16u, 23u, 64u}) {
    std::vector<uint8_t> rgba(4 * count), rows(3 * count + count % 4);
    uint32_t seed = count * 2654435761u;
    for (uint32_t i = 0; i < count; ++i)
      for (int c = 0; c < 4; ++c) {
        seed = seed * 1103515245u + 12345u;
        // Every third pixel on the 5-bit grid, so that not all are rounded.
        rgba[4 * i + c] = uint8_t(i % 3 == 0 ? (seed >> 16) & 0xF8 : seed >> 16);
      }
    for (uint32_t i = 0; i < count; ++i)
      for (int c = 0; c < 3; ++c) rows[3 * i + c] = rgba[4 * i + 2 - c];
    std::vector<uint8_t> kept(2 * count);
    for (size_t i = 0; i < kept.size(); ++i) kept[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> from_rows = kept, from_rgba = kept;
    EXPECT_EQ(enc_ss_hc_rgba(rgba.data(), from_rgba.data(), count),
              enc_ss_hc(rows.data(), from_rows.data(), count, 1))
        << count;
    EXPECT_EQ(from_rgba, from_rows) << count;
  }
}

TEST(ColourPack, PalettesAndDirectColourRowsGoBackToTheWordsTheyCameFrom) {
  // Words with bit 15 set here and there; widths with and without row padding.
  for (const uint32_t width : {1u, 3u, 4u, 5u}) {
    const uint32_t height = 3;
    std::vector<uint8_t> words(2 * width * height);
    for (size_t i = 0; i < words.size(); ++i) words[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> rows(height * (3 * width + width % 4));
    ASSERT_EQ(dec_ss_hc(words.data(), rows.data(), width, height), kOk);
    std::vector<uint8_t> back = words;
    EXPECT_EQ(enc_ss_hc(rows.data(), back.data(), width, height), 0u);
    EXPECT_EQ(back, words) << width;

    const uint32_t count = width * height;
    std::vector<uint8_t> palette(4 * count);
    ASSERT_EQ(dec_ss_pal(words.data(), palette.data(), count), kOk);
    back = words;
    EXPECT_EQ(enc_ss_pal(palette.data(), back.data(), count), 0u);
    EXPECT_EQ(back, words) << width;

    // One component off the grid in two entries and two pixels: both counted.
    palette[1] |= 3;
    palette[4 * (count - 1) + 2] |= 4;
    EXPECT_EQ(enc_ss_pal(palette.data(), back.data(), count), count == 1 ? 1u : 2u);
    EXPECT_EQ(back, words);
    rows[0] |= 1;
    rows[rows.size() - 1 - width % 4] |= 7;
    EXPECT_EQ(enc_ss_hc(rows.data(), back.data(), width, height), count == 1 ? 1u : 2u);
    EXPECT_EQ(back, words);
  }
}

TEST(Colour, EveryColourWordBecomesItsPixel) {
  // 256 x 256: every word once, into a destination of exactly its size, so a
  // store past the last pixel is caught under the sanitizers.
  std::vector<uint8_t> words(65536 * 2);
  for (size_t v = 0; v < 65536; ++v) {
    words[2 * v] = uint8_t(v >> 8);
    words[2 * v + 1] = uint8_t(v);
  }
  std::vector<uint8_t> pixels(65536 * 3);
  ASSERT_EQ(dec_ss_hc(words.data(), pixels.data(), 256, 256), 0);
  for (uint32_t v = 0; v < 65536; ++v) {
    uint8_t want[3];
    rgb555_unpack(uint16_t(v), want);
    ASSERT_EQ(0, std::memcmp(&pixels[3 * v], want, 3)) << v;
  }
  // Under each instruction set the processor offers, the same.
  for (const Isa most : kEveryIsa) {
    if (!isa_available(most)) continue;
    std::vector<uint8_t> by(pixels.size());
    ASSERT_EQ(dec_ss_hc_rows(words.data(), 512, by.data(), 256, 256, most), 0);
    EXPECT_TRUE(by == pixels) << int(most);
  }
  // In place, as 255 x 257 (rows padded by 3 bytes) and as 256 x 256.
  for (const uint32_t width : {255u, 256u}) {
    const uint32_t height = 65536 / width;
    std::vector<uint8_t> separate(height * (3 * width + width % 4));
    ASSERT_EQ(dec_ss_hc(words.data(), separate.data(), width, height), 0);
    std::vector<uint8_t> in_place = words;
    in_place.resize(separate.size());
    ASSERT_EQ(dec_ss_hc(in_place.data(), in_place.data(), width, height), 0);
    EXPECT_TRUE(in_place == separate) << width;
  }
}

}  // namespace
}  // namespace orvalis
