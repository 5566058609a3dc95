// Files are bytes, not text: on Windows a text-mode stream would turn LF into
// CR LF when writing and stop at the byte 0x1A when reading. These pictures
// and archives hold every byte value.
#include <gtest/gtest.h>

#include <fstream>

#include "console/bmp_out_sink.h"
#include "extract/archive.h"
#include "image/bmp.h"
#include "tests/support/test_support.h"

namespace orvalis {
namespace {

using testing::Bytes;

TEST(BinaryIo, BmpFileHoldsExactlyThePaletteAndPixelsGiven) {
  Bytes palette(1024), pixels(256);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i * 7 + 10);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i);
  testing::TempDir dir;
  const std::string path = dir.file("BYTES.BMP");
  // 16 x 16 at 8 bits: rows of 16 bytes, a multiple of 4, so no padding.
  ASSERT_EQ(bmp_write_file(path.c_str(), palette.data(), pixels.data(), 16, 16, 8), kOk);

  const Bytes file = testing::read_file(path);
  ASSERT_EQ(file.size(), 54u + 1024 + 256);
  EXPECT_EQ(testing::le32(file, 2), file.size());
  EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 1078), palette);
  for (int row = 0; row < 16; ++row) {  // the file's first row is the picture's last
    const auto at = file.begin() + 1078 + 16 * (15 - row);
    EXPECT_EQ(Bytes(at, at + 16), Bytes(pixels.begin() + 16 * row, pixels.begin() + 16 * row + 16))
        << row;
  }
}

TEST(BinaryIo, ArchiveFileGivesBackEveryByte) {
  Bytes data(1024);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
  data[0] = 0x1A;
  data[100] = 0x0D;
  data[101] = 0x0A;
  testing::TempDir dir;
  const std::string path = dir.file("DATA.0");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  auto archive = FileArchive::open(path.c_str());
  ASSERT_NE(archive, nullptr);
  struct Case {
    uint64_t offset;
    size_t length, arrives;
  };
  const Case cases[] = {{0, 1024, 1024}, {99, 4, 4}, {1000, 100, 24}, {0, 2, 2}, {1024, 1, 0}};
  for (const Case& c : cases) {
    Bytes got(c.length, 0xEE);
    ASSERT_EQ(archive->read_at(c.offset, got.data(), c.length), c.arrives) << c.offset;
    EXPECT_TRUE(
        std::equal(got.begin(), got.begin() + long(c.arrives), data.begin() + long(c.offset)))
        << c.offset;
  }
}

}  // namespace
}  // namespace orvalis
