// orvalis gallery and extract --gallery: statuses, messages and the page's
// sections against what extract wrote. (What the page does in a browser is
// gallery_browser_test's.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "gallery/gallery.h"
#include "tests/support/cli_support.h"
#include "tests/support/test_support.h"

namespace orvalis {
namespace {

using testing::orvalis;
using testing::write_bytes;

namespace fs = std::filesystem;
using testing::RunResult;
using testing::TempDir;

std::string page_of(const std::string& dir) {
  const testing::Bytes b = testing::read_file(dir + "/index.html");
  return std::string(b.begin(), b.end());
}

// Section id -> the count the page gives it.
std::map<std::string, int> section_counts(const std::string& html) {
  std::map<std::string, int> counts;
  const std::regex re("<section class=\"set\" id=\"([a-z]+)\" data-count=\"([0-9]+)\"");
  for (std::sregex_iterator it(html.begin(), html.end(), re), end; it != end; ++it)
    counts[(*it)[1].str()] = std::stoi((*it)[2].str());
  return counts;
}

int count_files(const std::string& dir, const std::string& ext) {
  int n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ext) ++n;
  return n;
}

class GalleryCli : public ::testing::Test {
 protected:
  void SetUp() override {
    const RunResult made = testing::run({ORVALIS_MKSAMPLE_BIN, sample_.path()}, "", "/");
    ASSERT_EQ(made.status, 0) << made.err;
  }
  std::string archive() const { return sample_.file("DATA.0"); }
  TempDir sample_;
};

TEST_F(GalleryCli, ExtractWithGalleryShowsEverySetFolder) {
  TempDir out;
  const RunResult r = orvalis({"extract", "--gallery", "--out", out.path(), archive()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, int> expected;
  int total = 0;
  for (const auto& e : fs::directory_iterator(out.path()))
    if (e.is_directory()) {
      expected[e.path().filename().string()] = int(testing::list_dir(e.path()).size());
      total += expected[e.path().filename().string()];
    }
  EXPECT_EQ(section_counts(page_of(out.path())), expected);
  // The page's line follows the per-set summary.
  const std::string line = "gallery: " + gallery::with_commas(uint64_t(total)) + " pictures in " +
                           out.path() + "/index.html\n";
  ASSERT_GE(r.out.size(), line.size());
  EXPECT_EQ(r.out.substr(r.out.size() - line.size()), line);
}

TEST_F(GalleryCli, FlatPngOutputIsSortedIntoSetsByName) {
  TempDir sets, flat;
  ASSERT_EQ(orvalis({"extract", "--quiet", "--out", sets.path(), archive()}).status, 0);
  const RunResult r = orvalis({"extract", "--gallery", "--quiet", "--flat", "--format", "png",
                               "--transparent", "--out", flat.path(), archive()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, int> expected;
  for (const auto& e : fs::directory_iterator(sets.path()))
    expected[e.path().filename().string()] = int(testing::list_dir(e.path()).size());
  const std::string html = page_of(flat.path());
  EXPECT_EQ(section_counts(html), expected);
  EXPECT_EQ(html.find(".BMP\""), std::string::npos);
  EXPECT_EQ(count_files(flat.path(), ".PNG"), count_files(sets.path(), ".BMP"));
}

TEST_F(GalleryCli, GalleryOfAFolderExtractedEarlier) {
  TempDir out;
  ASSERT_EQ(
      orvalis({"extract", "--quiet", "--set", "portraits", "--out", out.path(), archive()}).status,
      0);
  EXPECT_FALSE(testing::file_exists(out.file("index.html")));
  const RunResult r = orvalis({"gallery", out.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "gallery: 140 pictures in " + out.path() + "/index.html\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(section_counts(page_of(out.path())), (std::map<std::string, int>{{"portraits", 140}}));
}

TEST_F(GalleryCli, StatusesAndMessages) {
  TempDir out;
  ASSERT_EQ(
      orvalis({"extract", "--quiet", "--set", "items", "--out", out.path(), archive()}).status, 0);
  std::ofstream(out.file("items/ITEM_99.BMP")) << "not a picture";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // a part of standard error
  };
  const Case cases[] = {
      {{"gallery", out.path()},
       1,
       "orvalis: gallery: " + out.path() + "/items/ITEM_99.BMP is not a BMP or PNG picture"},
      {{"gallery", out.file("nowhere")},
       2,
       "orvalis: gallery: " + out.file("nowhere") + " is not a folder that can be read"},
      {{"gallery", out.file("items/ITEM_01.BMP")}, 2, "is not a folder"},
      {{"gallery"}, 2, "DIR is required"},
      {{"gallery", out.path(), "extra"}, 2, "extra"},
  };
  for (const Case& c : cases) {
    const RunResult r = orvalis(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // The page is still written, without the file it could not read.
  const std::string html = page_of(out.path());
  EXPECT_EQ(section_counts(html), (std::map<std::string, int>{{"items", 25}}));
  EXPECT_NE(html.find("<li>items/ITEM_99.BMP</li>"), std::string::npos);
}

}  // namespace
}  // namespace orvalis
