// The gallery of the sample archive, opened in a real browser (headless
// Chromium): every picture decodes at its file's size, the counts per set are
// right, the filter narrows, and the viewer shows each picture's palette,
// offsets, sharing and frames as the files and extract's manifest have them
// (tests/browser/viewer_check.py). Screenshots are kept in the build's
// tests/output folder for a look by eye.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "extract/picture_sets.h"
#include "tests/support/test_support.h"

// The pages are made from what `orvalis extract` writes: only in builds with
// the command-line tool.
#ifdef ORVALIS_CLI_BIN
namespace orvalis {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::TempDir;

const char kChecker[] = ORVALIS_SOURCE_DIR "/tests/browser/gallery_check.py";

// The files orvalis extract wrote into each set's folder.
std::map<std::string, int> files_per_set(const std::string& dir) {
  std::map<std::string, int> counts;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_directory())
      counts[e.path().filename().string()] = int(testing::list_dir(e.path().string()).size());
  return counts;
}

// The sets drawn over palette entry 0, for the viewer's background mark.
std::string background_sets() {
  std::string sets;
  for (const PictureSet& s : picture_sets())
    if (s.background_zero) sets += (sets.empty() ? "" : ",") + std::string(s.name);
  return sets;
}

// manifest: the one extract wrote of the pictures, whose offsets the viewer
// must show; empty when the page has none.
RunResult check_in_browser(const std::string& page, const std::string& shots,
                           const std::map<std::string, int>& counts,
                           const std::string& manifest = "") {
  std::vector<std::string> argv = {testing::pillow_python(), kChecker, "--background",
                                   background_sets()};
  if (!manifest.empty()) argv.insert(argv.end(), {"--manifest", manifest});
  argv.insert(argv.end(), {page, ORVALIS_TEST_OUTPUT_DIR "/" + shots});
  for (const auto& [set, n] : counts) argv.push_back(set + "=" + std::to_string(n));
  return testing::run(argv, "", "/");
}

void expect_passed(const RunResult& check) {
  if (check.status == 77) GTEST_SKIP() << check.err;
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  std::printf("%s", check.out.c_str());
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

// What orvalis extract --gallery wrote: the page, and the files beside it
// counted per set; the offsets the page shows are the run's own, held against
// the manifest the same run wrote elsewhere.
void extract_and_check(const std::string& archive, std::vector<std::string> options,
                       const std::string& shots) {
  TempDir out, sets, apart;
  RunResult ex =
      testing::run({ORVALIS_CLI_BIN, "extract", "--quiet", "--out", sets.path(), archive}, "", "/");
  ASSERT_EQ(ex.status, 0) << ex.err;
  const std::map<std::string, int> counts = files_per_set(sets.path());
  ASSERT_GE(counts.size(), 2u);
  std::vector<std::string> argv = {ORVALIS_CLI_BIN, "extract",    "--quiet",
                                   "--gallery",     "--manifest", apart.file("manifest.json"),
                                   "--out",         out.path()};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(archive);
  ex = testing::run(argv, "", "/");
  ASSERT_EQ(ex.status, 0) << ex.err;
  expect_passed(
      check_in_browser(out.file("index.html"), shots, counts, apart.file("manifest.json")));
}

TEST_F(GalleryBrowser, SampleInSetFoldersAsBmp) {
  extract_and_check(archive(), {}, "gallery-sets-bmp");
}

TEST_F(GalleryBrowser, SampleFlatAsTransparentPng) {
  extract_and_check(archive(), {"--flat", "--format", "png", "--transparent"}, "gallery-flat-png");
}

// orvalis gallery over a folder extracted earlier: without a manifest the
// viewer says the offsets are not known; with extract's manifest beside the
// pictures it shows them, and the sharing they make.
TEST_F(GalleryBrowser, GalleryCommandWithAndWithoutAManifestBeside) {
  TempDir out;
  const std::string manifest = out.file("manifest.json");
  RunResult r = testing::run({ORVALIS_CLI_BIN, "extract", "--quiet", "--format", "png",
                              "--manifest", manifest, "--out", out.path(), archive()},
                             "", "/");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::map<std::string, int> counts = files_per_set(out.path());
  const std::string kept = sample_.file("manifest.json");
  fs::rename(manifest, kept);
  r = testing::run({ORVALIS_CLI_BIN, "gallery", out.path()}, "", "/");
  ASSERT_EQ(r.status, 0) << r.err;
  expect_passed(check_in_browser(out.file("index.html"), "gallery-no-manifest", counts));

  fs::copy_file(kept, manifest);
  r = testing::run({ORVALIS_CLI_BIN, "gallery", out.path()}, "", "/");
  ASSERT_EQ(r.status, 0) << r.err;
  expect_passed(
      check_in_browser(out.file("index.html"), "gallery-manifest-beside", counts, manifest));
}

}  // namespace
}  // namespace orvalis
#endif  // ORVALIS_CLI_BIN
