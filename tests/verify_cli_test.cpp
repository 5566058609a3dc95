// The checksums of an extraction and its check: extract --checksums writes
// SHA256SUMS that sha256sum -c passes and the manifest's "sha256"; verify
// holds a folder against what extract writes.
#ifdef ORVALIS_CLI_BIN
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/checksum_list.h"
#include "cli/sha256.h"
#include "gallery/gallery.h"
#include "tests/support/cli_sources.h"
#include "tests/support/test_support.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::run_orvalis;
using testing::run_required;
using testing::RunResult;
using testing::TempDir;

// Path to SHA-256 of each line of a SHA256SUMS.
std::map<std::string, std::string> listed(const std::string& path) {
  // Each line is 64 hex digits, two separator characters, then the path from column 66, so a line
  // shorter than 66 characters makes substr throw. Lines for escaped names begin with a backslash,
  // which would shift both parts by one; this reader is for plain names only.
  std::map<std::string, std::string> sums;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) sums[line.substr(66)] = line.substr(0, 64);
  return sums;
}

// Ties three accounts of one extraction together, for three layouts: sha256sum recomputes the sums
// from the files, the manifest must give the same sums, and a walk of the folder must find no file
// that the list leaves out.
TEST(Checksums, Sha256sumPassesTheListAndTheManifestAgrees) {
  const std::vector<std::vector<std::string>> runs = {
      {}, {"--format", "png"}, {"--flat", "--set", "portraits,items"}};
  for (const std::vector<std::string>& more : runs) {
    TempDir t;
    // The manifest goes beside "out" and not into it, so that the count of files below is off by
    // SHA256SUMS alone.
    std::vector<std::string> args = {"extract", "-q",    "--checksums", "--manifest",
                                     "m.json",  "--out", "out"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(testing::sample_data());
    RunResult r = run_orvalis(args, t.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Run inside "out", since the listed paths are relative to it. Without --strict, sha256sum
    // only warns about a malformed line and can still exit with 0.
    r = run_required({"sha256sum", "-c", "--strict", "SHA256SUMS"}, t.file("out"));
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    const std::map<std::string, std::string> sums = listed(t.file("out/SHA256SUMS"));
    std::ifstream in(t.file("m.json"));
    const nlohmann::json manifest = nlohmann::json::parse(in);
    // Equal counts, with each manifest path then found in the list, leave no room for a listed
    // file that the manifest lacks.
    EXPECT_EQ(sums.size(), manifest["files"].size());
    size_t files = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(t.file("out")))
      files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, sums.size() + 1);  // and SHA256SUMS itself
    for (const auto& f : manifest["files"]) {
      const auto at = sums.find(f["path"].get<std::string>());
      // Fatal, because the next line dereferences the iterator.
      ASSERT_NE(at, sums.end()) << f["path"];
      EXPECT_EQ(f["sha256"], at->second) << f["path"];
    }
  }
}

// Names with a backslash or a line end are written escaped, as sha256sum
// writes them and reads them back.
TEST(Checksums, EscapedNamesReadBackBySha256sum) {
  TempDir t;
  std::vector<cli::FileRecord> files;
  for (const std::string name : {"plain.BMP", "back\\slash.BMP", "line\nend.BMP"}) {
    const std::string text = "bytes of " + name;
    testing::write_file(t.file(name), Bytes(text.begin(), text.end()));
    cli::FileRecord f;
    f.path = name;
    // Hashed from the text in memory, not from the file, so sha256sum's reading of the file is an
    // independent check.
    f.sha256 = cli::sha256(reinterpret_cast<const uint8_t*>(text.data()), text.size()).hex();
    files.push_back(f);
  }
  const std::string list = cli::checksum_list(files);
  testing::write_file(t.file("SHA256SUMS"), Bytes(list.begin(), list.end()));
  const RunResult r = run_required({"sha256sum", "-c", "--strict", "SHA256SUMS"}, t.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // One line of output per file: sha256sum prints the name with the line end escaped too, so three
  // names give three line ends, not four.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
}

// Extractions of every form verify whole, with the files extract writes
// beside the pictures; a PNG is taken by its pixels, at any compression.
TEST(Verify, FreshExtractionsOfEveryFormAreWhole) {
  const std::string& sample = testing::sample_data();
  struct Case {
    std::vector<std::string> extract, verify;
    std::string said;
    std::string dir = "out";  // what is verified
  };
  // Verify is never told the format or the layout: the expected text shows it naming them itself.
  // The options repeated for it are --transparent, --pal0 and --set. In the first case the
  // manifest, the gallery and SHA256SUMS lie inside the verified folder and must not spoil the
  // result; in the last, one set's folder is verified alone and counts as a flat one.
  const Case cases[] = {
      {{"--checksums", "--gallery", "--manifest", "out/m.json"},
       {},
       "1,201 files as extract writes them (BMP, in set folders): 1,201 whole"},
      {{"--format", "png", "--png-level", "9"}, {}, "(PNG, in set folders): 1,201 whole"},
      {{"--format", "png", "--transparent"}, {"--transparent"}, "1,201 whole"},
      {{"--flat", "--pal0"}, {"--pal0"}, "(BMP, in one folder): 1,201 whole"},
      {{"--set", "items"}, {"--set", "items"}, "25 files as extract writes them"},
      {{}, {}, "140 files as extract writes them (BMP, in one folder): 140 whole", "out/portraits"},
  };
  for (const Case& c : cases) {
    TempDir t;
    std::vector<std::string> args = {"extract", "-q", "--out", "out"};
    args.insert(args.end(), c.extract.begin(), c.extract.end());
    args.push_back(sample);
    ASSERT_EQ(run_orvalis(args, t.path()).status, 0) << c.said;
    args = {"verify"};
    args.insert(args.end(), c.verify.begin(), c.verify.end());
    args.insert(args.end(), {sample, c.dir});
    const RunResult r = run_orvalis(args, t.path());
    EXPECT_EQ(r.status, 0) << c.said << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    // The line end in front pins the verdict to a line of its own, after the summary.
    EXPECT_NE(r.out.find("\n" + c.dir + " is whole\n"), std::string::npos) << r.out;
  }
}

TEST(Verify, NamesEveryFileThatIsNotAsExtractWritesIt) {
  TempDir t;
  const std::string& sample = testing::sample_data();
  ASSERT_EQ(
      run_orvalis({"extract", "-q", "--format", "png", "--out", "out", sample}, t.path()).status,
      0);
  // Saved again by Pillow, as RGB: the same pixels.
  ASSERT_NO_FATAL_FAILURE(testing::pil_edit(
      t.path(), R"([{"in": "out/items/ITEM_02.PNG", "out": "out/items/ITEM_02.PNG",)"
                R"( "true_colour": true, "expect": "x.png"},)"
                R"( {"in": "out/items/ITEM_03.PNG", "out": "out/items/ITEM_03.PNG",)"
                R"( "true_colour": true, "rgb": [[4, 5, 1, 2, 3]], "expect": "x.png"}])"));
  RunResult r = run_orvalis({"verify", sample, "out"}, t.path());
  EXPECT_EQ(r.status, 1);
  // Everything before the summary must be this one line, so ITEM_02, saved again with the same
  // pixels, may not be mentioned. The edit [4, 5, 1, 2, 3] is x, y and then the new colour, hence
  // pixel (4, 5) is 1 2 3.
  EXPECT_EQ(r.out.substr(0, r.out.find("\n1,201 files")),
            "changed: items/ITEM_03.PNG: pixel (4, 5) is 1 2 3; extract writes 184 0 64")
      << r.out;

  // ITEM_03 stays changed from the step above. Of 1,201 files, FACE_010 is missing and EV002 and
  // ITEM_03 are changed, which leaves 1,198 whole; FACE_200 and NOTES are the 2 extra, counted
  // apart from the 1,201.
  fs::remove(t.file("out/portraits/FACE_010.PNG"));
  fs::copy_file(t.file("out/portraits/FACE_011.PNG"), t.file("out/portraits/FACE_200.PNG"));
  fs::copy_file(t.file("out/items/ITEM_01.PNG"), t.file("out/NOTES.PNG"));
  // Fifty bytes of value 1 are no PNG at all: the file must be reported as changed, without ending
  // the run before the other lines.
  testing::write_file(t.file("out/events/EV002.PNG"), Bytes(50, 1));
  r = run_orvalis({"verify", sample, "out"}, t.path());
  EXPECT_EQ(r.status, 1);
  for (const std::string line :
       {"missing: portraits/FACE_010.PNG\n", "extra: portraits/FACE_200.PNG\n",
        "extra: NOTES.PNG\n", "changed: events/EV002.PNG: ", "changed: items/ITEM_03.PNG: ",
        ": 1,198 whole, 2 changed, 1 missing; 2 extra\n", "out is not what extract writes\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

  // A BMP folder: its bytes, to the byte.
  ASSERT_EQ(run_orvalis({"extract", "-q", "--out", "bmp", sample}, t.path()).status, 0);
  Bytes bmp = testing::read_file(t.file("bmp/titles/MAP.BMP"));
  // Flipping a bit guarantees a different byte whatever stood there. It is the last one, so the
  // reported offset, counted from 0, is the size less 1.
  bmp[bmp.size() - 1] ^= 1;
  testing::write_file(t.file("bmp/titles/MAP.BMP"), bmp);
  r = run_orvalis({"verify", sample, "bmp"}, t.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("changed: titles/MAP.BMP: differs from extract's file from byte " +
                       gallery::with_commas(bmp.size() - 1) + " on\n"),
            std::string::npos)
      << r.out;
}

// A SOURCE cut short: the sets it cannot extract are not checked, and the
// folder is not whole.
TEST(Verify, SetsASourceCutShortCannotExtractAreNotChecked) {
  TempDir t;
  const Bytes sample = testing::read_file(testing::sample_data());
  // Only SOURCE is cut; the folder is extracted from the full sample, so it does hold the field
  // pictures that the short file cannot account for.
  testing::write_file(t.file("short.0"), Bytes(sample.begin(), sample.begin() + 54'000'000));
  ASSERT_EQ(run_orvalis({"extract", "-q", "--out", "out", testing::sample_data()}, t.path()).status,
            0);
  const RunResult r = run_orvalis({"verify", "short.0", "out"}, t.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("field: not checked: SOURCE cannot extract it: DATA.0 is 54,000,000 bytes"),
            std::string::npos)
      << r.out;
  // With nothing to compare them to, the field files in the folder must not be taken for strangers
  // either.
  EXPECT_EQ(r.out.find("extra: field/"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace orvalis
#endif
