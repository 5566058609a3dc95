// orvalis inject --patch as a modder shares an edit and a player applies it:
// the patch applied by Debian's xdelta3 gives NEW byte for byte, for DATA.0
// and for a disc image, for one picture changed and for every picture; it
// is refused by xdelta3 over another archive.
#ifdef ORVALIS_CLI_BIN
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

// xdelta3 -d -s SOURCE PATCH OUT in dir.
RunResult xdelta_apply(const std::string& dir, const std::string& source,
                       const std::string& patch) {
  fs::remove(dir + "/out");
  return run_required({"xdelta3", "-d", "-f", "-s", source, patch, "out"}, dir);
}

uint64_t manifest_bytes(const std::string& path) {
  std::ifstream in(path);
  const nlohmann::json manifest = nlohmann::json::parse(in);
  uint64_t bytes = 0;
  for (const auto& r : manifest["ranges"]) bytes += r["length"].get<uint64_t>();
  return bytes;
}

// pictures/events/EV001.BMP as the sample has it, one pixel made another
// colour (event pictures take any colour).
void one_edit(const std::string& dir) {
  ASSERT_EQ(
      run_orvalis({"extract", "-q", "--set", "events", "--out", "all", testing::sample_data()}, dir)
          .status,
      0);
  fs::create_directories(dir + "/pictures/events");
  Bytes bmp = testing::read_file(dir + "/all/events/EV001.BMP");
  const uint32_t pixels = testing::le32(bmp, 10);
  bmp[pixels] ^= 0x80;
  bmp[pixels + 1] ^= 0x40;
  testing::write_file(dir + "/pictures/events/EV001.BMP", bmp);
}

// Every picture of the sample changed: the random-pixel archive's pictures,
// which has the sample's layout.
void every_edit(const std::string& dir) {
  ASSERT_EQ(run_orvalis({"extract", "-q", "--out", "pictures", testing::random_data()}, dir).status,
            0);
}

TEST(InjectPatch, XdeltaGivesNewFromDataAndFromADiscImage) {
  struct Case {
    const char* what;
    const std::string& source;
    const std::string& other;  // another archive of the same kind
    void (*edit)(const std::string& dir);
  };
  const Case cases[] = {
      {"DATA.0, one picture", testing::sample_data(), testing::random_data(), one_edit},
      {"DATA.0, every picture", testing::sample_data(), testing::random_data(), every_edit},
      {"disc image, one picture", testing::sample_image(), testing::random_image(), one_edit},
      {"disc image, every picture", testing::sample_image(), testing::random_image(), every_edit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    c.edit(t.path());
    RunResult r = run_orvalis({"inject", "--pictures", "pictures", "--out", "NEW", "--patch",
                               "new.vcdiff", "--manifest", "m.json", c.source},
                              t.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("new.vcdiff: a patch of "), std::string::npos) << r.out;
    const Bytes made = testing::read_file(t.file("NEW"));
    const Bytes patch = testing::read_file(t.file("new.vcdiff"));

    r = xdelta_apply(t.path(), c.source, "new.vcdiff");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(testing::read_file(t.file("out")) == made);

    // About the bytes replaced: those, the header, and a few bytes a range.
    const uint64_t replaced = manifest_bytes(t.file("m.json"));
    EXPECT_GE(patch.size(), replaced);
    EXPECT_LE(patch.size(), replaced + replaced / 50 + 1000);

    std::ifstream manifest(t.file("m.json"));
    const nlohmann::json m = nlohmann::json::parse(manifest);
    EXPECT_EQ(m["new"], "NEW");
    EXPECT_EQ(m["patch"], "new.vcdiff");

    // Without --out, the same patch and no NEW.
    fs::remove(t.file("NEW"));
    r = run_orvalis({"inject", "-q", "--pictures", "pictures", "--patch", "alone.vcdiff", c.source},
                    t.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(testing::read_file(t.file("alone.vcdiff")) == patch);
    EXPECT_FALSE(testing::file_exists(t.file("NEW")));

    r = xdelta_apply(t.path(), c.other, "new.vcdiff");
    EXPECT_NE(r.status, 0) << "applied to another archive";
    EXPECT_NE(r.err.find("checksum mismatch"), std::string::npos) << r.err;
  }
}

// The file a patch is for, cut short, is refused; and the patch's header
// says the size and Adler-32 of the one it is for, as zlib gives it.
TEST(InjectPatch, HeaderNamesTheSourceAndACopyCutShortIsRefused) {
  TempDir t;
  one_edit(t.path());
  RunResult r = run_orvalis(
      {"inject", "-q", "--pictures", "pictures", "--patch", "p.vcdiff", testing::sample_data()},
      t.path());
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_required(
      {"/usr/bin/python3", "-c",
       "import sys, zlib; print('%08x' % zlib.adler32(open(sys.argv[1], 'rb').read()))",
       testing::sample_data()});
  const std::string adler = r.out.substr(0, 8);
  r = run_required({"xdelta3", "printhdr", "p.vcdiff"}, t.path());
  const uint64_t size = fs::file_size(testing::sample_data());
  EXPECT_NE(
      r.out.find("orvalis patch; source " + std::to_string(size) + " bytes, Adler-32 " + adler),
      std::string::npos)
      << r.out;

  const Bytes sample = testing::read_file(testing::sample_data());
  testing::write_file(t.file("short.0"), Bytes(sample.begin(), sample.end() - 4096));
  r = xdelta_apply(t.path(), "short.0", "p.vcdiff");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("source file too short"), std::string::npos) << r.err;
}

// What --patch refuses before any work, and what --dry-run leaves.
TEST(InjectPatch, RefusedPatchPaths) {
  TempDir t;
  one_edit(t.path());
  fs::create_directories(t.file("folder"));
  const std::string& source = testing::sample_data();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;
  };
  const Case cases[] = {
      {{"--pictures", "pictures", source}, 2, "name NEW (--out), the patch (--patch), or both"},
      {{"--pictures", "pictures", "--patch", "folder", source},
       2,
       "--patch folder: is a folder; name the patch file"},
      {{"--pictures", "pictures", "--patch", "none/p.vcdiff", source},
       2,
       "--patch none/p.vcdiff: there is no folder none"},
      {{"--pictures", "pictures", "--patch", source, source},
       2,
       "--patch " + source + ": is SOURCE (" + source + ") itself"},
      {{"--pictures", "pictures", "--out", "NEW", "--patch", "NEW", source},
       2,
       "--patch NEW: is NEW (NEW) itself"},
      {{"--pictures", "pictures", "--patch", "p.vcdiff", "--manifest", "p.vcdiff", source},
       2,
       "--manifest p.vcdiff: is the patch (p.vcdiff) itself"},
      {{"--dry-run", "--pictures", "pictures", "--patch", "p.vcdiff", source}, 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"inject"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = run_orvalis(args, t.path());
    EXPECT_EQ(r.status, c.status) << c.said << "\n" << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_FALSE(testing::file_exists(t.file("p.vcdiff"))) << c.said;
    EXPECT_FALSE(testing::file_exists(t.file("NEW"))) << c.said;
    EXPECT_EQ(testing::list_dir(t.path()).size(), 3u) << c.said;  // all, folder, pictures
  }
}

}  // namespace
}  // namespace orvalis
#endif
