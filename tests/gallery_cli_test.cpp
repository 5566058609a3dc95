// orvalis gallery and extract --gallery: statuses, messages and the page's
// sections against what extract wrote. (What the page does in a browser is
// gallery_browser_test's.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "cli/records.h"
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

// Reads the whole page into one string, so the helpers below can search its markup as plain text.
std::string page_of(const std::string& dir) {
  const testing::Bytes b = testing::read_file(dir + "/index.html");
  return std::string(b.begin(), b.end());
}

// Section id -> the count the page gives it.
std::map<std::string, int> section_counts(const std::string& html) {
  // Keyed by section id, so the tests compare whole maps: a section missing from the page, or one
  // too many, fails as surely as a wrong count. Were an id to come twice, the later count would
  // stand.
  std::map<std::string, int> counts;
  // The attributes must stand in just this order with one space between them, and an id may hold
  // lowercase letters only. A section written otherwise is not found and drops out of the map.
  const std::regex re("<section class=\"set\" id=\"([a-z]+)\" data-count=\"([0-9]+)\"");
  // The iterators point into html and at re, so both must outlive the loop. That is why re is a
  // named local and not built in the call.
  for (std::sregex_iterator it(html.begin(), html.end(), re), end; it != end; ++it)
    counts[(*it)[1].str()] = std::stoi((*it)[2].str());
  return counts;
}

// Goes down into subfolders, so flat output and set folders are counted alike. The extension
// includes its dot and is compared by case: ".PNG" does not count a file ending in ".png".
int count_files(const std::string& dir, const std::string& ext) {
  int n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ext) ++n;
  return n;
}

// Makes a fresh sample archive for each test in a folder of the test's own, so the files one test
// adds or changes are not seen by another.
class GalleryCli : public ::testing::Test {
 protected:
  void SetUp() override {
    const RunResult made = testing::run({ORVALIS_MKSAMPLE_BIN, sample_.path()}, "", "/");
    // A fatal failure here keeps GoogleTest from running the test's body, so no test goes on
    // without its archive.
    ASSERT_EQ(made.status, 0) << made.err;
  }
  std::string archive() const { return sample_.file("DATA.0"); }
  TempDir sample_;
};

TEST_F(GalleryCli, ExtractWithGalleryShowsEverySetFolder) {
  TempDir out;
  const RunResult r = orvalis({"extract", "--gallery", "--out", out.path(), archive()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The expected counts are taken from the folders on disk, not from constants, so they follow
  // whatever the sample holds. The page itself lies beside the set folders and is left out by the
  // directory check.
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
  // Needed before the substr below: with output shorter than the line, the unsigned subtraction
  // would wrap round and substr would throw instead of failing with a message.
  ASSERT_GE(r.out.size(), line.size());
  EXPECT_EQ(r.out.substr(r.out.size() - line.size()), line);
}

TEST_F(GalleryCli, FlatPngOutputIsSortedIntoSetsByName) {
  // Flat output has no set folders to count, so a second extraction into set folders gives the
  // expected number for each set.
  TempDir sets, flat;
  ASSERT_EQ(orvalis({"extract", "--quiet", "--out", sets.path(), archive()}).status, 0);
  const RunResult r = orvalis({"extract", "--gallery", "--quiet", "--flat", "--format", "png",
                               "--transparent", "--out", flat.path(), archive()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, int> expected;
  // Takes every entry as a set folder without asking, which holds because this extraction was
  // given neither --gallery nor --manifest into that folder.
  for (const auto& e : fs::directory_iterator(sets.path()))
    expected[e.path().filename().string()] = int(testing::list_dir(e.path()).size());
  const std::string html = page_of(flat.path());
  EXPECT_EQ(section_counts(html), expected);
  // A picture's name ending just before a closing quote would show here, so the page may name no
  // .BMP file in quotes when the run wrote PNG.
  EXPECT_EQ(html.find(".BMP\""), std::string::npos);
  EXPECT_EQ(count_files(flat.path(), ".PNG"), count_files(sets.path(), ".BMP"));
}

TEST_F(GalleryCli, GalleryOfAFolderExtractedEarlier) {
  TempDir out;
  ASSERT_EQ(
      orvalis({"extract", "--quiet", "--set", "portraits", "--out", out.path(), archive()}).status,
      0);
  // Plain extract leaves no page, so the one checked below can only come from the gallery command.
  EXPECT_FALSE(testing::file_exists(out.file("index.html")));
  const RunResult r = orvalis({"gallery", out.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "gallery: 140 pictures in " + out.path() + "/index.html\n");
  EXPECT_EQ(r.err, "");
  // One entry in the whole map: sets with no pictures in the folder get no section, not a section
  // counting 0.
  EXPECT_EQ(section_counts(page_of(out.path())), (std::map<std::string, int>{{"portraits", 140}}));
}

TEST_F(GalleryCli, StatusesAndMessages) {
  TempDir out;
  ASSERT_EQ(
      orvalis({"extract", "--quiet", "--set", "items", "--out", out.path(), archive()}).status, 0);
  // The name fits the set and only the contents are wrong, so the file is found as a picture and
  // then fails to be read.
  std::ofstream(out.file("items/ITEM_99.BMP")) << "not a picture";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // a part of standard error
  };
  // Status 1 goes with a page written although a file could not be read; status 2 with a command
  // line or folder that gives nothing to work on.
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
  // 25 and not 26: the unreadable file is left out of its section's count and named in a list of
  // its own instead.
  EXPECT_EQ(section_counts(html), (std::map<std::string, int>{{"items", 25}}));
  EXPECT_NE(html.find("<li>items/ITEM_99.BMP</li>"), std::string::npos);
}

// The manifest read back: what the gallery takes of it, and of anything else
// that a .json file beside the pictures may hold.
TEST(ManifestReadBack, FilesPathsSizesAndOffsets) {
  // Where read is false, files is empty in each case: a refused document must leave no entries
  // behind, not even those before the place where it went wrong.
  struct Case {
    const char* what;
    std::string text;
    bool read;
    std::vector<std::string> files;  // "path WxH pixels palette", -1 where not known
  };
  // The brackets balance, so the text is well-formed JSON and only its depth can be the reason to
  // refuse it.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // A bad path or size drops the entry, while a bad offset only makes that offset unknown. So the
  // width 2147483648, one more than a signed 32-bit int holds, loses its file, but a pixels_offset
  // of -5 leaves "a 1x1 -1 -1".
  const Case cases[] = {
      {"a manifest",
       R"({"source": "x", "kind": "archive", "format": "bmp", "files": [
          {"name": "FACE_000.BMP", "path": "portraits/FACE_000.BMP", "set": "portraits",
           "width": 48, "height": 48, "depth": 8, "bytes": 3382,
           "pixels_offset": 41984, "palette_offset": 40960},
          {"path": "events/EV001.BMP", "width": 288, "height": 136,
           "pixels_offset": 1708064, "palette_offset": null}]})",
       true,
       {"portraits/FACE_000.BMP 48x48 41984 40960", "events/EV001.BMP 288x136 1708064 -1"}},
      {"no files", R"({"files": []})", true, {}},
      {"entries without a path or a size, or not objects",
       R"({"files": [{"width": 1, "height": 1}, {"path": "a", "height": 1},
          {"path": "b", "width": 0, "height": 1}, {"path": 7, "width": 1, "height": 1},
          {"path": "c", "width": 1, "height": -1}, {"path": "d", "width": 2147483648, "height": 1},
          [{"path": "e", "width": 1, "height": 1}], "f", 3,
          {"path": "g", "width": 1.5, "height": 1}, {"path": "h", "width": 2, "height": 3}]})",
       true,
       {"h 2x3 -1 -1"}},
      {"offsets that are not whole numbers",
       R"({"files": [{"path": "a", "width": 1, "height": 1, "pixels_offset": -5,
          "palette_offset": 2.5}, {"path": "b", "width": 1, "height": 1,
          "pixels_offset": "12", "palette_offset": [3]}]})",
       true,
       {"a 1x1 -1 -1", "b 1x1 -1 -1"}},
      {"fields nested deeper are not the file's",
       R"({"files": [{"path": "a", "width": 1, "height": 1,
          "more": {"path": "b", "width": 9, "pixels_offset": 9}, "pixels_offset": 4}]})",
       true,
       {"a 1x1 4 -1"}},
      {"files elsewhere than at the top",
       R"({"other": {"files": [{"path": "a", "width": 1, "height": 1}]}})",
       false,
       {}},
      {"inject's manifest",
       R"({"source": "x", "ranges": [{"file": "a", "offset": 1}]})",
       false,
       {}},
      {"files not a list", R"({"files": {"path": "a", "width": 1, "height": 1}})", false, {}},
      {"a list at the top", R"([{"files": []}])", false, {}},
      {"not JSON", "files: a", false, {}},
      {"cut short", R"({"files": [{"path": "a", "width": 1, "height": 1}, {"pa)", false, {}},
      {"trailing bytes", R"({"files": []} x)", false, {}},
      {"nested 100,000 deep", R"({"files": [], "x": )" + deep + "}", false, {}},
      {"empty", "", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts with an entry that no case expects, to show that the reader empties the list itself,
    // also when it returns false.
    std::vector<gallery::FileOffsets> out = {{"stale", 1, 1, 1, 1}};
    EXPECT_EQ(cli::read_files_document(c.text, out), c.read);
    std::vector<std::string> got;
    auto number = [](uint64_t at) {
      return at == kNoOrigin ? std::string("-1") : std::to_string(at);
    };
    for (const gallery::FileOffsets& f : out)
      got.push_back(f.path + " " + std::to_string(f.width) + "x" + std::to_string(f.height) + " " +
                    number(f.pixels) + " " + number(f.palette));
    // Compared in order and unsorted: the files must come back as the document lists them.
    EXPECT_EQ(got, c.files);
  }
}

// The offsets a page holds, as "[pixels,palette]" of each file that has them.
std::vector<std::string> page_offsets(const std::string& html) {
  std::vector<std::string> found;
  // Each file's row must begin on a new line with a number and a quoted run of hex digits. The
  // class [0-9null] takes digits or the word null, so a row going on with [41984,null] yields
  // "[41984,null]". A row without the pair does not match and adds nothing.
  const std::regex re("\n\\[[-0-9]+,\"[0-9A-F]*\",(\\[[0-9null]+,[0-9null]+\\])");
  for (std::sregex_iterator it(html.begin(), html.end(), re), end; it != end; ++it)
    found.push_back((*it)[1].str());
  return found;
}

// The offsets of a manifest's files in the page's order (sets in menu order,
// then by name), as page_offsets gives them.
std::vector<std::string> manifest_offsets(const std::string& path) {
  std::vector<gallery::FileOffsets> files;
  const testing::Bytes b = testing::read_file(path);
  // EXPECT and not ASSERT, since GoogleTest's fatal checks work only in functions returning void.
  // After a failure the list goes back as it is.
  EXPECT_TRUE(cli::read_files_document(std::string(b.begin(), b.end()), files));
  // Writes an unknown offset as null, as the page does, so the strings can be compared directly.
  auto number = [](uint64_t at) {
    return at == kNoOrigin ? std::string("null") : std::to_string(at);
  };
  std::vector<std::string> found;
  for (const gallery::FileOffsets& f : files)
    found.push_back("[" + number(f.pixels) + "," + number(f.palette) + "]");
  // Sorted as text, not by number: "[1000,null]" comes before "[200,null]". The page's offsets
  // must go through sorted() before they are compared with these.
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(GalleryCli, OffsetsFromTheRunOrFromAManifestBeside) {
  TempDir out, apart;
  // Kept outside the pictures folder at first, so that the first gallery run finds no manifest
  // there.
  const std::string manifest = apart.file("manifest.json");
  ASSERT_EQ(orvalis({"extract", "--quiet", "--set", "portraits,soldiers", "--manifest", manifest,
                     "--out", out.path(), archive()})
                .status,
            0);
  const std::vector<std::string> offsets = manifest_offsets(manifest);
  // One entry for each of the 140 portraits and 104 soldiers; the position check at the end of the
  // test rests on these numbers.
  ASSERT_EQ(offsets.size(), 140u + 104u);

  // Without a manifest beside the pictures, the page has no offsets.
  ASSERT_EQ(orvalis({"gallery", out.path()}).status, 0);
  EXPECT_EQ(page_offsets(page_of(out.path())), std::vector<std::string>{});

  // With extract's manifest beside them, and beside it a .json file that is
  // no manifest and one cut short, which are passed over.
  fs::copy_file(manifest, out.file("manifest.json"));
  std::ofstream(out.file("a-notes.json")) << R"({"notes": ["not a manifest"]})";
  const testing::Bytes m = testing::read_file(manifest);
  std::ofstream(out.file("b-cut.json")) << std::string(m.begin(), m.begin() + m.size() / 2);
  RunResult r = orvalis({"gallery", out.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  // The two other .json files are passed over without a word: neither a warning nor a changed
  // status.
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(sorted(page_offsets(page_of(out.path()))), offsets);

  // A manifest that says other offsets for these files: the gallery command
  // takes them; extract --gallery takes its own run's (and the manifest's for
  // the set it did not extract again).
  std::string text(m.begin(), m.end());
  // Only the pixel offsets change, all to 7, so an entry taken from this manifest is known by its
  // first three characters, "[7,". The pattern relies on the one space extract writes after the
  // colon.
  text = std::regex_replace(text, std::regex("\"pixels_offset\": [0-9]+"), "\"pixels_offset\": 7");
  fs::remove(out.file("manifest.json"));
  std::ofstream(out.file("manifest.json")) << text;
  ASSERT_EQ(orvalis({"gallery", out.path()}).status, 0);
  for (const std::string& o : page_offsets(page_of(out.path())))
    EXPECT_EQ(o.substr(0, 3), "[7,") << o;
  // Extracts the soldiers alone and without --manifest, so the altered manifest stays beside the
  // pictures and still says 7 for both sets.
  ASSERT_EQ(orvalis({"extract", "--quiet", "--gallery", "--set", "soldiers", "--out", out.path(),
                     archive()})
                .status,
            0);
  // Left in the page's order, because only the position tells the sets apart: entry 139 is the
  // last portrait and must start with "[7,", entry 140 the first soldier and must not.
  const std::vector<std::string> shown = page_offsets(page_of(out.path()));
  ASSERT_EQ(shown.size(), offsets.size());
  // Portraits first (menu 2), from the manifest; then the soldiers, the run's own.
  for (size_t i = 0; i < shown.size(); ++i)
    EXPECT_EQ(shown[i].substr(0, 3) == "[7,", i < 140) << i << " " << shown[i];
}

// The page and the manifest beside the pictures are no pictures to inject:
// inject passes over them, set folders or flat.
TEST_F(GalleryCli, InjectPassesOverThePageAndTheManifestBeside) {
  for (const bool flat : {false, true}) {
    SCOPED_TRACE(flat ? "flat" : "set folders");
    TempDir out, apart;
    std::vector<std::string> args = {"extract",
                                     "--quiet",
                                     "--gallery",
                                     "--set",
                                     "items",
                                     "--manifest",
                                     out.file("manifest.json"),
                                     "--out",
                                     out.path()};
    if (flat) args.push_back("--flat");
    args.push_back(archive());
    ASSERT_EQ(orvalis(args).status, 0);
    // NEW.0 is named in another folder, so the pictures folder holds just the pictures, the page
    // and the manifest. The dry run is enough, as the counts are in its output.
    std::vector<std::string> inject = {"inject",   "--dry-run", "--pictures",
                                       out.path(), "--out",     apart.file("NEW.0")};
    if (flat) inject.push_back("--flat");
    inject.push_back(archive());
    const RunResult r = orvalis(inject);
    EXPECT_EQ(r.status, 0) << r.err;
    // No warning either: the page and the manifest are not reported as files that inject does not
    // know.
    EXPECT_EQ(r.err, "");
    // All 25 pictures must be recognised and found equal to the archive's, so passing over the two
    // other files has not cost a picture.
    EXPECT_NE(r.out.find("items: 0 changed, 25 unchanged, 0 refused"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace orvalis
