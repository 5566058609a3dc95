/*
 * Builds an archive in memory with one block of 140 portraits and their shared palette, decodes it
 * with dec_ssface_p, and compares the result with BMP bytes put together independently here.
 * PortraitFixture supplies the colours and pixels, expected_file turns them into the file a
 * portrait must become, and extract_portraits joins archive, palette sink and file output for one
 * run. The files land in the current folder, so a test that writes them enters a temporary folder
 * before it extracts. One test records the pictures in memory instead.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "console/bmp_out_sink.h"
#include "extract/extractors.h"
#include "image/colour.h"
#include "image/pal0_sink.h"
#include "tests/support/pillow_check.h"
#include "tests/support/recording_sink.h"
#include "tests/support/test_support.h"
#include "tools/builder/portrait_blocks.h"

namespace orvalis {
namespace {

using builder::Bytes;
using testing::TempDir;

struct PortraitFixture {
  Bytes palette, unused;
  std::vector<Bytes> portraits;
  PortraitFixture() : palette(512), unused(512, 0x5A) {
    // Entry 0 is 0x0003 and entry 1 is 0x0104. Entry 255 comes to 0x10002, which the cast cuts to
    // 0x0002.
    for (size_t i = 0; i < 256; ++i) builder::put_colour(palette, 2 * i, uint16_t(i * 0x0101 + 3));
    for (int n = 0; n < 140; ++n) {
      Bytes p(builder::kPortraitBytes);
      // A step of 13 keeps the 140 pictures different: 13 is odd, so n * 13 does not repeat modulo
      // 256 while n is below 256, and a portrait under the wrong number shows.
      for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 7 + size_t(n) * 13);
      portraits.push_back(p);
    }
  }
  Bytes block() const { return builder::portrait_block(palette, unused, portraits); }
};

// The file a 48 x 48 portrait must become, built here from first principles.
Bytes expected_file(const PortraitFixture& f, int n) {
  Bytes file = {'B', 'M', 0x36, 0x0D, 0,    0,           // 3382 bytes
                0,   0,   0,    0,    0x36, 0x04, 0, 0,  // pixels at 1078
                40,  0,   0,    0,    48,   0,    0, 0, 48,   0,    0, 0,
                1,   0,   8,    0,    0,    0,    0, 0, 0x00, 0x09, 0, 0};  // 2304 image bytes
  // The 38 bytes above end with the image size. The 16 zeros added are the resolution and the
  // colour counts, where 0 colours means all 256 at this depth.
  file.resize(54, 0);
  for (size_t i = 0; i < 256; ++i) {
    const unsigned v = f.palette[2 * i] << 8 | f.palette[2 * i + 1];
    // Red is in the low five bits and blue in bits 10 to 14, while BMP stores blue first. Entry 1,
    // 0x0104, becomes 0, 64, 32, 0.
    file.insert(file.end(), {uint8_t((v >> 10 & 31) * 8), uint8_t((v >> 5 & 31) * 8),
                             uint8_t((v & 31) * 8), 0});
  }
  const Bytes& p = f.portraits[size_t(n)];
  // BMP rows run bottom up, and 48 bytes is a multiple of four, so no padding follows a row.
  for (int row = 47; row >= 0; --row)
    file.insert(file.end(), p.begin() + row * 48, p.begin() + row * 48 + 48);
  return file;
}

Result extract_portraits(const Bytes& archive_bytes, uint32_t offset, bool pal0 = false) {
  MemoryArchive archive(archive_bytes.data(), archive_bytes.size());
  BmpOutSink files;
  Pal0Sink sink(files, pal0);
  Extraction x{archive, sink};
  testing::CaptureStdout quiet;
  return dec_ssface_p(x, offset);
}

TEST(Portraits, FirstAndLastFilesMatchByteForByte) {
  const PortraitFixture f;
  builder::ArchiveBuilder a;
  const uint32_t at = a.place(builder::kPortraitEntry, f.block());
  TempDir dir;
  testing::ScopedCwd cwd(dir.path());
  ASSERT_EQ(extract_portraits(a.bytes(), at), 0);
  EXPECT_EQ(testing::list_dir(dir.path()).size(), 140u);
  EXPECT_EQ(testing::read_file("FACE_000.BMP"), expected_file(f, 0));
  EXPECT_EQ(testing::read_file("FACE_139.BMP"), expected_file(f, 139));
  EXPECT_EQ(testing::read_file("FACE_077.BMP"), expected_file(f, 77));
}

TEST(Portraits, UnusedBytesHaveNoEffectAndExistingFilesAreReplaced) {
  PortraitFixture f;
  TempDir dir;
  testing::ScopedCwd cwd(dir.path());
  std::FILE* old = std::fopen("FACE_005.BMP", "wb");
  std::fputs("an older, longer file that must be replaced entirely ........", old);
  std::fclose(old);
  for (uint8_t fill : {0x00, 0xFF}) {
    f.unused.assign(512, fill);
    builder::ArchiveBuilder a;
    const uint32_t at = a.place(builder::kPortraitEntry, f.block());
    ASSERT_EQ(extract_portraits(a.bytes(), at), 0);
    EXPECT_EQ(testing::read_file("FACE_005.BMP"), expected_file(f, 5)) << int(fill);
  }
}

TEST(Portraits, OneByteShortIsAReadFailureWithNoFile) {
  const PortraitFixture f;
  builder::ArchiveBuilder a;
  const uint32_t at = a.place(builder::kPortraitEntry, f.block());
  // Only the last byte of the block is cut off, yet not even FACE_000 may appear: the decoder has
  // to have the whole block before it starts a file.
  a.set_size(at + builder::kPortraitBlockBytes - 1);
  TempDir dir;
  testing::ScopedCwd cwd(dir.path());
  EXPECT_EQ(extract_portraits(a.bytes(), at), kReadFailed);
  EXPECT_TRUE(testing::list_dir(dir.path()).empty());
}

TEST(Portraits, Pal0OverrideForcesEntryZeroOfTheSharedPalette) {
  const PortraitFixture f;
  builder::ArchiveBuilder a;
  const uint32_t at = a.place(builder::kPortraitEntry, f.block());
  TempDir dir;
  testing::ScopedCwd cwd(dir.path());
  ASSERT_EQ(extract_portraits(a.bytes(), at, true), 0);
  const Bytes file = testing::read_file("FACE_000.BMP");
  EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 58), Bytes({1, 1, 1, 0}));
  EXPECT_TRUE(std::equal(file.begin() + 58, file.end(), expected_file(f, 0).begin() + 58));
}

TEST(Portraits, TwoRunsInOneProcessEachKeepTheirOwnPaletteZeroChoice) {
  // Side by side over one archive: one run forces entry 0, the other does
  // not, and neither choice leaks into the other's pictures.
  const PortraitFixture f;
  builder::ArchiveBuilder a;
  const uint32_t at = a.place(builder::kPortraitEntry, f.block());
  const Bytes bytes = a.bytes();
  MemoryArchive archive(bytes.data(), bytes.size());
  testing::RecordingSink plain_kept, forced_kept;
  Pal0Sink plain(plain_kept, false), forced(forced_kept, true);
  Extraction plain_run{archive, plain}, forced_run{archive, forced};
  // The order matters: the plain run follows a forced one and a forced run follows the plain one,
  // so a choice carried over in either direction would show in the palettes.
  ASSERT_EQ(dec_ssface_p(forced_run, at), 0);
  ASSERT_EQ(dec_ssface_p(plain_run, at), 0);
  ASSERT_EQ(dec_ssface_p(forced_run, at), 0);
  ASSERT_EQ(plain_kept.pictures.size(), 140u);
  ASSERT_EQ(forced_kept.pictures.size(), 280u);
  const Bytes want = expected_file(f, 0);
  const Bytes plain_table(want.begin() + 54, want.begin() + 54 + 1024);
  Bytes forced_table = plain_table;
  forced_table[0] = forced_table[1] = forced_table[2] = 1;
  // Guards the loops below: entry 0 is 0x0003, stored as 0, 0, 24, so forcing it to 1, 1, 1 makes
  // a visible difference.
  EXPECT_NE(plain_table, forced_table) << "entry 0 of the fixture is not 01 01 01";
  for (const testing::RecordedPicture& p : plain_kept.pictures)
    ASSERT_EQ(p.palette, plain_table) << p.name;
  for (const testing::RecordedPicture& p : forced_kept.pictures)
    ASSERT_EQ(p.palette, forced_table) << p.name;
}

TEST(Portraits, PillowReadsEveryFileWithItsPixels) {
  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow (python3-pil)";
  const PortraitFixture f;
  builder::ArchiveBuilder a;
  const uint32_t at = a.place(builder::kPortraitEntry, f.block());
  TempDir dir;
  testing::ScopedCwd cwd(dir.path());
  ASSERT_EQ(extract_portraits(a.bytes(), at), 0);
  std::vector<std::string> paths;
  for (const std::string& name : testing::list_dir(dir.path())) paths.push_back(dir.file(name));
  for (const std::string& size : testing::pillow_sizes(paths)) EXPECT_EQ(size, "48 48 P");
  // The loop above passes on an empty list, so the count is checked as well.
  EXPECT_EQ(testing::pillow_sizes(paths).size(), 140u);
  // Top-left and bottom-right pixels of FACE_139 against the fixture.
  const Bytes& p = f.portraits[139];
  // For portrait 139 the first pixel is 139 * 13 modulo 256 = 15, whose colour is 0x0F12: red 18 *
  // 8 = 144 and blue 3 * 8 = 24.
  const unsigned v = f.palette[2 * p[0]] << 8 | f.palette[2 * p[0] + 1];
  testing::expect_pillow_reads(
      dir.file("FACE_139.BMP"), "P", 48, 48,
      {{0, 0, p[0], int((v & 31) * 8), testing::kUnchecked, int((v >> 10 & 31) * 8)},
       {47, 47, p[2303]}});
}

}  // namespace
}  // namespace orvalis
