// extract --sheets and sheets back into inject, as a user runs them: the
// sample's sprite banks and field icons as sheets with frame lists, held
// against the single files by Pillow and read by ImageMagick; sheets edited
// and injected; a sheet and a single file of one frame that disagree.
#ifdef ORVALIS_CLI_BIN
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/cli_support.h"
#include "tests/support/sample_drive.h"
#include "tests/support/test_support.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using testing::orvalis;
using testing::RunResult;
using testing::TempDir;

const std::string& sample_path() {
  static const std::string path = testing::sample_drive().file("DATA.0");
  return path;
}

void extract(const std::string& dir, const std::vector<std::string>& more,
             const std::string& source = sample_path()) {
  std::vector<std::string> args = {"extract", "--quiet", "--format", "png"};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back(source);
  const RunResult r = orvalis(args, dir);
  ASSERT_EQ(r.status, 0) << r.err;
}

bool have(const std::vector<std::string>& argv) {
  return testing::run(argv, "", "/").status == 0;
}

TEST(Sheets, EveryFrameOnItsSheetIsTheSingleFile) {
  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow";
  TempDir t;
  extract(t.path(), {"--sheets", "--out", "sheets"});
  extract(t.path(), {"--out", "singles"});
  // The other sets as usual.
  EXPECT_TRUE(testing::file_exists(t.file("sheets/portraits/FACE_000.PNG")));
  EXPECT_FALSE(testing::file_exists(t.file("sheets/soldiers/KV10100_01_001.PNG")));
  const RunResult r =
      testing::run({testing::pillow_python(), ORVALIS_SOURCE_DIR "/tests/support/sheet_check.py",
                    "sheets", "singles", "soldiers", "generals", "field"},
                   "", t.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("frames ", 0), 0u) << r.out;  // no problem line before the count
  EXPECT_NE(r.out, "frames 0\n");
  // The frame list: a frame's offsets in DATA.0, the sheet's size.
  std::ifstream in(t.file("sheets/soldiers/KV10100_01.json"));
  const nlohmann::json doc = nlohmann::json::parse(in);
  EXPECT_EQ(doc["meta"]["image"], "KV10100_01.PNG");
  const nlohmann::json& first = doc["frames"]["KV10100_01_001"];
  EXPECT_TRUE(first["pixels"].is_number_unsigned());
  EXPECT_TRUE(first["palette"].is_number_unsigned());
  EXPECT_EQ(first["number"], 1);
  if (have({"identify", "-version"})) {
    const RunResult id = testing::run(
        {"identify", "-format", "%w %h\n", "sheets/soldiers/KV10100_01.PNG"}, "", t.path());
    EXPECT_EQ(id.out, std::to_string(doc["meta"]["size"]["w"].get<int>()) + " " +
                          std::to_string(doc["meta"]["size"]["h"].get<int>()) + "\n");
  }
}

// A sheet edited (by Pillow, and by ImageMagick, which rewrites the
// palette) goes back as its frames: extracted again, exactly the frames
// drawn on, and those named as showing their pixels, look otherwise.
TEST(Sheets, EditedSheetsGoBackAsTheirFrames) {
  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow";
  if (!have({"convert", "-version"})) GTEST_SKIP() << "needs ImageMagick";
  TempDir t;
  extract(t.path(), {"--sheets", "--out", "sheets"});
  extract(t.path(), {"--out", "before"});
  // Frame 1 of KV10100_01 (at 0, 0) by Pillow: a pixel given another
  // entry's colour; the second frame of KV2000's first sheet by
  // ImageMagick: a rectangle in one of the palette's colours.
  const std::string script = R"(
from PIL import Image
im = Image.open("sheets/soldiers/KV10100_01.PNG"); px = im.load()
px[1, 1] = (px[1, 1] + 1) % 16
im.save("sheets/soldiers/KV10100_01.PNG")
)";
  ASSERT_EQ(testing::run({testing::pillow_python(), "-c", script}, "", t.path()).status, 0);
  std::string general;
  for (const auto& e : fs::directory_iterator(t.file("sheets/generals")))
    if (e.path().extension() == ".json" && (general.empty() || e.path().string() < general))
      general = e.path().string();
  ASSERT_FALSE(general.empty());
  std::ifstream in(general);
  const nlohmann::json doc = nlohmann::json::parse(in);
  const std::string sheet = "sheets/generals/" + doc["meta"]["image"].get<std::string>();
  auto frame = doc["frames"].begin();
  const std::string edited_general = frame.key();
  const nlohmann::json r = (*frame)["frame"];
  ASSERT_EQ(testing::run({"convert", sheet, "-fill", "rgb(0,0,0)", "-draw",
                          "point " + std::to_string(r["x"].get<int>()) + "," +
                              std::to_string(r["y"].get<int>()),
                          sheet},
                         "", t.path())
                .status,
            0);
  const RunResult run = orvalis(
      {"inject", "--nearest", "--pictures", "sheets", "--out", "NEW.0", sample_path()}, t.path());
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  extract(t.path(), {"--out", "after"}, t.file("NEW.0"));
  std::vector<std::string> allowed = {"soldiers/KV10100_01_001.PNG",
                                      "generals/" + edited_general + ".PNG"};
  for (size_t at = run.out.find(" also changes "); at != std::string::npos;
       at = run.out.find(" also changes ", at + 1)) {
    const std::string names = run.out.substr(at + 14, run.out.find(':', at + 14) - at - 14);
    for (size_t from = 0; from < names.size();) {
      const size_t comma = names.find(", ", from);
      allowed.push_back(names.substr(from, comma - from));
      from = comma == std::string::npos ? names.size() : comma + 2;
    }
  }
  const RunResult looks =
      testing::run({testing::pillow_python(), ORVALIS_SOURCE_DIR "/tests/support/tree_looks.py",
                    "before", "after"},
                   "", t.path());
  ASSERT_EQ(looks.status, 0) << looks.err;
  std::string line;
  bool first_changed = false;
  for (char c : looks.out) {
    if (c != '\n') {
      line += c;
      continue;
    }
    first_changed = first_changed || line == "soldiers/KV10100_01_001.PNG";
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), line), allowed.end())
        << line << " changed\n"
        << run.out;
    line.clear();
  }
  EXPECT_TRUE(first_changed) << looks.out;
}

// A sheet and a single file of the same frame must show it alike.
TEST(Sheets, ASheetAndASingleFileThatDisagreeAreRefused) {
  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow";
  TempDir t;
  extract(t.path(), {"--sheets", "--set", "soldiers", "--out", "pics"});
  extract(t.path(), {"--set", "soldiers", "--out", "one"});
  fs::copy_file(t.file("one/soldiers/KV10100_01_001.PNG"),
                t.file("pics/soldiers/KV10100_01_001.PNG"));
  const std::string script = R"(
from PIL import Image
im = Image.open("pics/soldiers/KV10100_01_001.PNG"); px = im.load()
px[1, 1] = (px[1, 1] + 1) % 16
im.save("pics/soldiers/KV10100_01_001.PNG")
)";
  ASSERT_EQ(testing::run({testing::pillow_python(), "-c", script}, "", t.path()).status, 0);
  const RunResult r = orvalis(
      {"inject", "--set", "soldiers", "--pictures", "pics", "--out", "NEW.0", sample_path()},
      t.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("orvalis: soldiers/KV10100_01_001.PNG: refused: is one of 2 files for one "
                       "picture (soldiers/KV10100_01.PNG (frame KV10100_01_001)), which show it "
                       "differently: keep one"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace orvalis
#endif
