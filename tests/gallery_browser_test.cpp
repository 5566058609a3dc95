// The gallery of the sample archive, opened in a real browser (headless
// Chromium): every picture decodes at its file's size, the counts per set are
// right, the filter narrows and a click shows the picture. Screenshots are
// kept in the build's tests/output folder for a look by eye.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "gallery/gallery.h"
#include "tests/support/test_support.h"

namespace orvalis::gallery {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::TempDir;

const char kChecker[] = ORVALIS_SOURCE_DIR "/tests/browser/gallery_check.py";

// The files `orvalis extract` wrote into each set's folder.
std::map<std::string, int> files_per_set(const std::string& dir) {
  std::map<std::string, int> counts;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_directory())
      counts[e.path().filename().string()] = int(testing::list_dir(e.path()).size());
  return counts;
}

RunResult check_in_browser(const std::string& page, const std::string& shots,
                           const std::map<std::string, int>& counts) {
  std::vector<std::string> argv = {testing::pillow_python(), kChecker, page,
                                   ORVALIS_TEST_OUTPUT_DIR "/" + shots};
  for (const auto& [set, n] : counts) argv.push_back(set + "=" + std::to_string(n));
  return testing::run(argv, "", "/");
}

class GalleryBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow (python3-pil)";
    fs::create_directories(ORVALIS_TEST_OUTPUT_DIR);
    const RunResult made = testing::run({ORVALIS_MKSAMPLE_BIN, sample_.path()}, "", "/");
    ASSERT_EQ(made.status, 0) << made.err;
  }
  std::string archive() const { return sample_.file("DATA.0"); }
  TempDir sample_;
};

TEST_F(GalleryBrowser, SampleInSetFolders) {
  TempDir out;
  const RunResult ex =
      testing::run({ORVALIS_CLI_BIN, "extract", "--out", out.path(), archive()}, "", "/");
  ASSERT_EQ(ex.status, 0) << ex.err;
  const std::map<std::string, int> counts = files_per_set(out.path());
  ASSERT_FALSE(counts.empty());
  GalleryResult r;
  ASSERT_EQ(write_gallery(out.path(), r), kOk);
  const RunResult check = check_in_browser(r.page, "gallery-sets", counts);
  if (check.status == 77) GTEST_SKIP() << check.err;
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  std::printf("%s", check.out.c_str());
}

TEST_F(GalleryBrowser, SampleFlatAsTransparentPng) {
  TempDir out, flat;
  const RunResult ex =
      testing::run({ORVALIS_CLI_BIN, "extract", "--out", out.path(), archive()}, "", "/");
  ASSERT_EQ(ex.status, 0) << ex.err;
  const std::map<std::string, int> counts = files_per_set(out.path());
  const RunResult png =
      testing::run({testing::pillow_python(), kChecker, "--png", out.path(), flat.path()}, "", "/");
  ASSERT_EQ(png.status, 0) << png.err;
  GalleryResult r;
  ASSERT_EQ(write_gallery(flat.path(), r), kOk);
  const RunResult check = check_in_browser(r.page, "gallery-flat-png", counts);
  if (check.status == 77) GTEST_SKIP() << check.err;
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  std::printf("%s", check.out.c_str());
}

}  // namespace
}  // namespace orvalis::gallery
