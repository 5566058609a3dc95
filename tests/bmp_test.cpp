/*
 * Checks BMP files byte by byte, and what happens when they cannot be written. Rasters go to
 * bmp_write_file and the file read back is compared with expected sizes, header fields and
 * reversed rows; bmp_out is also held to its line on stdout, printed on success and withheld on
 * failure. pal_block_out is driven with sinks made here, so its palette conversion and returned
 * pointer show without a file. The full-disk test forks a child under a file size limit and reads
 * the outcome from its exit status, and Pillow, where present, serves as an independent reader.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstring>
#include <vector>

#include "console/bmp_out_sink.h"
#include "image/bmp.h"
#include "image/pal_block.h"
#include "tests/support/test_support.h"

namespace orvalis {
namespace {

using testing::Bytes;
using testing::le16;
using testing::le32;
using testing::TempDir;

TEST(Bmp, StrideRoundsRowsUpToFourBytes) {
  struct Case {
    int32_t width;
    uint16_t depth;
    uint32_t stride;
  };
  // Width times depth in bits, rounded up to whole bytes and then to 4: 9 pixels at 1 bit take 2
  // bytes, so 4; 2 pixels at 24 bits take 6, so 8.
  const Case cases[] = {{1, 24, 4}, {2, 24, 8},     {3, 24, 12}, {4, 24, 12}, {184, 4, 92},
                        {9, 1, 4},  {288, 24, 864}, {48, 8, 48}, {6, 4, 4},   {320, 24, 960}};
  for (const Case& c : cases)
    EXPECT_EQ(bmp_stride(c.width, c.depth), c.stride) << c.width << "x" << c.depth;
}

// A raster whose every byte tells its row and column.
Bytes numbered_raster(uint32_t stride, int32_t height) {
  Bytes r(stride * uint32_t(height));
  // Row 2, column 3 holds 2 * 16 + 3 = 35. Neighbouring rows differ by 16 in the same column, so
  // two of them swapped would show.
  for (size_t i = 0; i < r.size(); ++i) r[i] = uint8_t(i / stride * 16 + i % stride);
  return r;
}

TEST(Bmp, HeadersTablesAndBottomUpRows) {
  struct Case {
    int32_t width, height;
    uint16_t depth;
    uint32_t pixel_offset, file_size;
  };
  // The pixel offset is 54 header bytes plus 4 bytes for each of 2^depth colours, with no table at
  // 24 bits; the file size adds stride times height. For 9 x 3 at 1 bit: 54 + 8 = 62, and 62 + 3 *
  // 4 = 74.
  const Case cases[] = {
      {288, 136, 24, 54, 117558},
      {48, 48, 8, 1078, 3382},
      {32, 32, 4, 118, 630},
      {9, 3, 1, 62, 74},
      {3, 2, 24, 54, 78},
      {5, 600, 8, 1078, 5878},
      // Rows of 16384 bytes in all are put in order before the write, more go
      // a piece a row; more rows than one write of pieces takes.
      {64, 256, 8, 1078, 17462},
      {64, 257, 8, 1078, 17526},
      {5, 3000, 8, 1078, 25078},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const uint32_t stride = bmp_stride(c.width, c.depth);
    const Bytes raster = numbered_raster(stride, c.height);
    Bytes palette(1024);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(255 - i);
    // The cases share one name, so a short file after a longer one also shows that no old tail is
    // left behind.
    const std::string path = dir.file("t.bmp");
    ASSERT_EQ(
        bmp_write_file(path.c_str(), palette.data(), raster.data(), c.width, c.height, c.depth), 0);
    const Bytes f = testing::read_file(path);
    ASSERT_EQ(f.size(), c.file_size) << c.width;
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(le32(f, 2), c.file_size);
    EXPECT_EQ(le32(f, 6), 0u);
    EXPECT_EQ(le32(f, 10), c.pixel_offset);
    EXPECT_EQ(le32(f, 14), 40u);
    EXPECT_EQ(le32(f, 18), uint32_t(c.width));
    // A positive height is what tells a BMP reader that the rows run bottom up.
    EXPECT_EQ(le32(f, 22), uint32_t(c.height));
    EXPECT_EQ(le16(f, 26), 1);
    EXPECT_EQ(le16(f, 28), c.depth);
    EXPECT_EQ(le32(f, 30), 0u);
    EXPECT_EQ(le32(f, 34), stride * uint32_t(c.height));
    // Resolution and colour counts stay zero; a count of 0 colours used means the full table of
    // 2^depth entries.
    for (size_t at = 38; at < 54; ++at) EXPECT_EQ(f[at], 0) << at;
    // At 24 bits the offset is 54, so the range is empty and the check holds trivially.
    EXPECT_TRUE(std::equal(f.begin() + 54, f.begin() + c.pixel_offset, palette.begin()));
    // The raster's first row is the file's last.
    for (int32_t row = 0; row < c.height; ++row) {
      // For 3 x 2 at 24 bits the stride is 12, so row 0 is looked for at 54 + 1 * 12 = 66 and row
      // 1 at 54.
      const size_t file_row = c.pixel_offset + size_t(c.height - 1 - row) * stride;
      EXPECT_TRUE(std::equal(raster.begin() + row * stride, raster.begin() + (row + 1) * stride,
                             f.begin() + file_row))
          << c.width << " row " << row;
    }
    // The same raster bottom row first makes the same file.
    Bytes upwards;
    for (int32_t row = c.height; row-- > 0;)
      upwards.insert(upwards.end(), raster.begin() + row * stride,
                     raster.begin() + (row + 1) * stride);
    ASSERT_EQ(bmp_write_file(path.c_str(), palette.data(), upwards.data(), c.width, c.height,
                             c.depth, RowOrder::kBottomFirst),
              0);
    EXPECT_EQ(testing::read_file(path), f) << c.width;
  }
}

TEST(Bmp, RefusalsCreateNoFile) {
  TempDir dir;
  const std::string path = dir.file("no.bmp");
  const Bytes pixels(4096), palette(1024);
  struct Case {
    const uint8_t* palette;
    const uint8_t* pixels;
    int32_t width, height;
    uint16_t depth;
  };
  // In order: two depths not written, a missing palette at 8 bits, missing pixels, a zero width, a
  // zero height, a negative width, and a size past 32 bits (196608 * 65535 is about 12.9 billion
  // bytes). The last must be refused before pixels are read, as the buffer holds only 4096.
  const Case cases[] = {
      {palette.data(), pixels.data(), 4, 4, 16}, {palette.data(), pixels.data(), 4, 4, 32},
      {nullptr, pixels.data(), 4, 4, 8},         {palette.data(), nullptr, 4, 4, 8},
      {palette.data(), pixels.data(), 0, 4, 8},  {palette.data(), pixels.data(), 4, 0, 8},
      {palette.data(), pixels.data(), -4, 4, 8}, {palette.data(), pixels.data(), 65535, 65535, 24},
  };
  for (const Case& c : cases) {
    testing::CaptureStdout out;
    EXPECT_EQ(bmp_out(path.c_str(), c.palette, c.pixels, c.width, c.height, c.depth), kBadArgument);
    EXPECT_EQ(out.finish(), "");
    EXPECT_FALSE(testing::file_exists(path)) << c.width << "x" << c.height << "@" << c.depth;
  }
  // 24 bits needs no palette.
  testing::CaptureStdout out;
  // Success at the same path also shows that the refusals above came from the arguments and not
  // from the folder.
  EXPECT_EQ(bmp_out(path.c_str(), nullptr, pixels.data(), 4, 4, 24), 0);
  EXPECT_EQ(out.finish(), "done > " + path + "\n");
}

TEST(Bmp, UncreatableFileIsAWriteFailureWithoutDoneLine) {
  TempDir dir;
  const Bytes pixels(64), palette(64);
  const std::string path = dir.file("missing/folder/x.bmp");
  testing::CaptureStdout out;
  EXPECT_EQ(bmp_out(path.c_str(), palette.data(), pixels.data(), 8, 8, 4), kWriteFailed);
  EXPECT_EQ(out.finish(), "");
}

#ifndef _WIN32
// A child process whose files may not grow past limit bytes: the write that
// crosses it fails (SIGXFSZ ignored), as on a full disk.
int write_under_file_size_limit(const std::string& path, rlim_t limit, std::string* printed) {
  TempDir io;
  const std::string out_path = io.file("out");
  // The limit belongs to a process and its lowered hard limit may not be raisable again, so it is
  // set in a child and the test process keeps its own.
  const pid_t pid = fork();
  if (pid == 0) {
    std::freopen(out_path.c_str(), "w", stdout);
    // By default the signal would kill the child before the write could return its error.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    const Bytes pixels(48 * 48, 7), palette(1024, 3);
    const Result r = bmp_out(path.c_str(), palette.data(), pixels.data(), 48, 48, 8);
    // _exit does not flush stdio, so without this a printed line would be lost. It also skips
    // destructors, which leaves io to the parent.
    std::fflush(stdout);
    // 0 stands for the expected write failure, 1 for a successful write and 2 for another result;
    // the parent answers -1 if the child did not exit normally.
    _exit(r == kWriteFailed ? 0 : r == 0 ? 1 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const Bytes printed_bytes = testing::read_file(out_path);
  printed->assign(printed_bytes.begin(), printed_bytes.end());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

TEST(Bmp, FullDiskGivesWriteFailureAndRemovesThePartialFile) {
#ifdef _WIN32
  GTEST_SKIP() << "needs fork and RLIMIT_FSIZE (POSIX)";
#else
  TempDir dir;
  const std::string path = dir.file("FACE_000.BMP");
  // Limits inside the headers, the colour table and the pixel rows.
  for (rlim_t limit : {rlim_t(10), rlim_t(600), rlim_t(3000)}) {
    std::string printed;
    EXPECT_EQ(write_under_file_size_limit(path, limit, &printed), 0) << limit;
    EXPECT_EQ(printed, "") << limit;
    EXPECT_FALSE(testing::file_exists(path)) << limit;
  }
  std::string printed;
  // 54 + 1024 + 48 * 48 = 3382, and 1 is the child's code for success.
  EXPECT_EQ(write_under_file_size_limit(path, 3382, &printed), 1);  // exactly fits
  EXPECT_EQ(printed, "done > " + path + "\n");
  EXPECT_EQ(testing::read_file(path).size(), 3382u);
#endif
}

class RecordingSink : public PictureSink {
 public:
  Result write(const Picture& p) override {
    pictures.push_back(p);
    return kOk;
  }
  std::vector<Picture> pictures;
};

TEST(PalBlock, ConvertsThePaletteAndAnswersTheNextBlock) {
  struct Case {
    int32_t width, height;
    uint16_t depth;
    size_t next;
  };
  // The palette takes 2 bytes a colour, 2 << depth in all, and the pixels follow: 320 x 240 at 4
  // bits gives 32 + 160 * 240 = 38432.
  const Case cases[] = {{320, 240, 4, 38432}, {512, 64, 8, 33280}, {184, 24, 4, 2240}};
  for (const Case& c : cases) {
    Bytes block(c.next + 16, 0);
    block[0] = 0x7C;  // colour 0: blue 31
    RecordingSink sink;
    Failure failure;
    const uint8_t* next = pal_block_out(sink, failure, "X.BMP", block.data(), c.width, c.height,
                                        c.depth, block_origin(100, c.width, c.depth));
    EXPECT_FALSE(failure.failed());
    EXPECT_EQ(next, block.data() + c.next);
    ASSERT_EQ(sink.pictures.size(), 1u);
    const Picture& p = sink.pictures[0];
    EXPECT_EQ(p.pixels, block.data() + (2u << c.depth));
    // Blue comes first in a palette entry, and its 5 bits are scaled by 8: 31 * 8 = 248, or 0xF8.
    EXPECT_EQ(p.palette[0], 0xF8);
    EXPECT_EQ(p.origin.palette, 100u);
    // Offsets count from the block's own position: at 4 bits the palette is at 100 and the pixels
    // at 132.
    EXPECT_EQ(p.origin.pixels, 100u + (2u << c.depth));
  }
}

TEST(PalBlock, ReportsAFailedWriteAndAnswersNull) {
  struct FailingSink : PictureSink {
    Result write(const Picture&) override { return kWriteFailed; }
  } sink;
  // Room enough for the 32 palette bytes and 16 rows of 16 bytes, 288 in all, so the failure comes
  // from the sink alone.
  Bytes block(600);
  Failure failure;
  testing::CaptureStdout out;
  EXPECT_EQ(pal_block_out(sink, failure, "X.BMP", block.data(), 32, 16, 4, {}), nullptr);
  EXPECT_EQ(out.finish(), "") << "the core prints nothing";
  EXPECT_EQ(failure.code, kWriteFailed);
  EXPECT_STREQ(failure.tag, "bmp_out");
}

TEST(Bmp, PillowReadsEveryDepth) {
  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow (python3-pil)";
  TempDir dir;
  struct Case {
    uint16_t depth;
    const char* mode;
  };
  for (const Case& c : {Case{1, "P"}, Case{4, "P"}, Case{8, "P"}, Case{24, "RGB"}}) {
    const int32_t w = 40, h = 3;
    const uint32_t stride = bmp_stride(w, c.depth);
    Bytes raster(stride * h, 0);
    Bytes palette(1024, 0);
    // Entries are blue, green, red and a spare byte, so offset 2 is red, as it is in a 24-bit
    // pixel.
    palette[4 * 1 + 2] = 200;  // entry 1: red 200
    // Top row, leftmost pixel: value 1 (or red 200 at 24 bits).
    if (c.depth == 24)
      raster[2] = 200;
    else
      raster[0] = uint8_t(c.depth == 8 ? 1 : c.depth == 4 ? 0x10 : 0x80);
    const std::string path = dir.file("d" + std::to_string(c.depth) + ".bmp");
    ASSERT_EQ(bmp_write_file(path.c_str(), palette.data(), raster.data(), w, h, c.depth), 0);
    // The lit corner, its right neighbour and the bottom left pixel: a wrong order of bits within
    // a byte would move the red off the corner, and flipped rows would move it to the third point.
    const auto img = testing::pillow_read(path, {{0, 0}, {1, 0}, {0, 2}});
    ASSERT_TRUE(img.ok) << path;
    EXPECT_EQ(img.format, "BMP");
    EXPECT_EQ(img.width, w);
    EXPECT_EQ(img.height, h);
    EXPECT_EQ(img.pixels[0].r, 200) << c.depth;
    EXPECT_EQ(img.pixels[1].r, 0) << c.depth;
    EXPECT_EQ(img.pixels[2].r, 0) << c.depth;
    if (c.depth < 24) {
      EXPECT_EQ(img.pixels[0].index, 1);
    }
  }
}

}  // namespace
}  // namespace orvalis
