// The readers over every file `orvalis extract` writes from the sample
// archive: each BMP reads, and its PNG twins (plain and --transparent) read
// as the same picture. Only in builds with the command-line tool.
#ifdef ORVALIS_CLI_BIN
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "image/picture_file.h"
#include "tests/support/sample_drive.h"
#include "tests/support/test_support.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::TempDir;

PictureFile read_or_fail(const fs::path& path) {
  const Bytes file = testing::read_file(path);
  PictureFile p;
  std::string why;
  EXPECT_TRUE(read_picture_file(file.data(), file.size(), p, why)) << path << ": " << why;
  return p;
}

TEST(PictureFileCli, ReadsBackEveryFileExtractWrites) {
  TempDir out;
  const std::string archive = testing::sample_drive().file("DATA.0");
  const std::vector<std::vector<std::string>> runs = {
      {"--format", "bmp", "--out", out.file("bmp")},
      {"--format", "png", "--out", out.file("png")},
      {"--format", "png", "--transparent", "--out", out.file("transparent")}};
  for (std::vector<std::string> args : runs) {
    args.insert(args.begin(), {ORVALIS_CLI_BIN, "extract", "--quiet"});
    args.push_back(archive);
    const testing::RunResult r = testing::run(args, "", out.path());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  int files = 0, clear_zero = 0;
  for (const auto& entry : fs::recursive_directory_iterator(out.file("bmp"))) {
    if (!entry.is_regular_file()) continue;
    const fs::path rel = fs::relative(entry.path(), out.file("bmp"));
    const PictureFile bmp = read_or_fail(entry.path());
    fs::path png_rel = rel;
    png_rel.replace_extension(".PNG");
    const PictureFile png = read_or_fail(fs::path(out.file("png")) / png_rel);
    const PictureFile clear = read_or_fail(fs::path(out.file("transparent")) / png_rel);
    ASSERT_TRUE(bmp.file_depth == 4 || bmp.file_depth == 8 || bmp.file_depth == 24) << rel;
    EXPECT_EQ(bmp.indexed, bmp.file_depth != 24) << rel;
    EXPECT_FALSE(bmp.has_alpha) << rel;
    for (const PictureFile* twin : {&png, &clear}) {
      EXPECT_EQ(twin->width, bmp.width) << rel;
      EXPECT_EQ(twin->height, bmp.height) << rel;
      EXPECT_EQ(twin->indexed, bmp.indexed) << rel;
      EXPECT_EQ(twin->file_depth, bmp.file_depth) << rel;
      EXPECT_TRUE(twin->pixels == bmp.pixels) << rel;
    }
    EXPECT_TRUE(png.palette == bmp.palette) << rel;
    // --transparent clears palette entry 0 of some sets, and changes nothing else.
    Bytes palette = clear.palette;
    if (clear.has_alpha) {
      ++clear_zero;
      EXPECT_EQ(palette.at(3), 0) << rel;
      palette[3] = 255;
    }
    EXPECT_TRUE(palette == bmp.palette) << rel;
    ++files;
  }
  // Every set is there, and nothing in the PNG folders went unread.
  EXPECT_GT(files, 1000);
  for (const char* dir : {"png", "transparent"}) {
    int pngs = 0;
    for (const auto& entry : fs::recursive_directory_iterator(out.file(dir)))
      pngs += entry.is_regular_file();
    EXPECT_EQ(pngs, files) << dir;
  }
  EXPECT_GT(clear_zero, 0);
}

}  // namespace
}  // namespace orvalis
#endif
