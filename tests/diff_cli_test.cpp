// orvalis diff as a modder and an archivist use it: two sources or
// extracted folders in any mix, compared by what their pictures show.
#ifdef ORVALIS_CLI_BIN
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cli_sources.h"
#include "tests/support/test_support.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::run_orvalis;
using testing::RunResult;
using testing::TempDir;

// diff --json A B in dir: its status and document.
nlohmann::json diff_json(const std::string& dir, const std::string& a, const std::string& b,
                         int& status, std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"diff", "--json"};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back(a);
  args.push_back(b);
  const RunResult r = run_orvalis(args, dir);
  status = r.status;
  EXPECT_TRUE(nlohmann::json::accept(r.out)) << r.out << r.err;
  return nlohmann::json::accept(r.out) ? nlohmann::json::parse(r.out) : nlohmann::json{};
}

// "set/NAME" of every picture the document lists with that verdict.
std::set<std::string> listed(const nlohmann::json& doc, const std::string& verdict) {
  std::set<std::string> names;
  for (const auto& p : doc["pictures"])
    if (p["verdict"] == verdict)
      names.insert(p["set"].get<std::string>() + "/" + p["name"].get<std::string>());
  return names;
}

// The pictures inject's report names as changed by the edits, or as sharing
// their bytes ("PATH also changes A, B: the same pixels ..."), as "set/NAME".
std::set<std::string> reported_changes(const std::string& report) {
  std::set<std::string> names;
  std::istringstream lines(report);
  const auto stem = [](std::string path) { return path.substr(0, path.find_last_of('.')); };
  for (std::string line; std::getline(lines, line);) {
    const size_t also = line.find(" also changes ");
    if (also == std::string::npos) continue;
    names.insert(stem(line.substr(line.find_first_not_of(' '), also - 2)));
    std::istringstream list(line.substr(also + 14, line.find(':', also) - also - 14));
    for (std::string name; std::getline(list, name, ',');)
      names.insert(stem(name.substr(name.find_first_not_of(' '))));
  }
  return names;
}

// A pixel of a paletted BMP given another index.
void flip_pixel(const std::string& from, const std::string& to) {
  Bytes b = testing::read_file(from);
  b[testing::le32(b, 10) + 5] ^= 0x11;
  fs::create_directories(fs::path(to).parent_path());
  testing::write_file(to, b);
}

TEST(Diff, SampleAgainstItselfAndAgainstAnInjectedCopy) {
  TempDir t;
  int status = -1;
  nlohmann::json doc = diff_json(t.path(), testing::sample_data(), testing::sample_data(), status);
  EXPECT_EQ(status, 0);
  doc = diff_json(t.path(), testing::sample_data(), testing::sample_image(), status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(doc["same"], true);
  EXPECT_TRUE(doc["pictures"].empty());
  EXPECT_EQ(doc["a"]["kind"], "DATA.0 file");
  EXPECT_EQ(doc["b"]["kind"], "ISO 9660 image");
  for (const auto& s : doc["sets"]) EXPECT_EQ(s["a"], s["same"]) << s;

  // A portrait and a soldier frame, whose pixels the frame's other
  // palettes show too.
  ASSERT_EQ(run_orvalis({"extract", "-q", "--set", "portraits,soldiers", "--out", "all",
                         testing::sample_data()},
                        t.path())
                .status,
            0);
  flip_pixel(t.file("all/portraits/FACE_001.BMP"), t.file("edit/portraits/FACE_001.BMP"));
  flip_pixel(t.file("all/soldiers/KV10100_01_001.BMP"), t.file("edit/soldiers/KV10100_01_001.BMP"));
  const RunResult r = run_orvalis(
      {"inject", "--pictures", "edit", "--out", "NEW.0", testing::sample_data()}, t.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> changed = reported_changes(r.out);
  changed.insert("portraits/FACE_001");
  ASSERT_EQ(changed.size(), 4u) << r.out;

  doc = diff_json(t.path(), testing::sample_data(), "NEW.0", status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(doc["same"], false);
  EXPECT_EQ(listed(doc, "differs"), changed);
  EXPECT_TRUE(listed(doc, "only_a").empty() && listed(doc, "only_b").empty());

  // In words: each one, and the counts.
  const RunResult words = run_orvalis({"diff", testing::sample_data(), "NEW.0"}, t.path());
  EXPECT_EQ(words.status, 1);
  for (const std::string& name : changed)
    EXPECT_NE(words.out.find(name + ": differs\n"), std::string::npos) << words.out;
  EXPECT_NE(words.out.find("soldiers: 104 in A, 104 in B: 101 the same, 3 differ\n"),
            std::string::npos)
      << words.out;
  EXPECT_NE(words.out.find("\nA and B differ\n"), std::string::npos) << words.out;
}

// A copy cut short: the sets it cannot extract are named, not compared.
TEST(Diff, AnArchiveCutShortNamesTheSetsItCannotExtract) {
  TempDir t;
  const Bytes sample = testing::read_file(testing::sample_data());
  testing::write_file(t.file("short.0"), Bytes(sample.begin(), sample.begin() + 54'000'000));
  int status = -1;
  const nlohmann::json doc = diff_json(t.path(), testing::sample_data(), "short.0", status);
  EXPECT_EQ(status, 1);
  std::set<std::string> uncompared, compared;
  for (const auto& s : doc["sets"])
    (s["uncompared"].is_null() ? compared : uncompared).insert(s["set"].get<std::string>());
  EXPECT_EQ(uncompared, (std::set<std::string>{"titles", "field"}));
  for (const auto& s : doc["sets"]) {
    if (s["uncompared"].is_null()) continue;
    EXPECT_NE(s["uncompared"].get<std::string>().find("B cannot extract it: "), std::string::npos);
  }
  EXPECT_TRUE(doc["pictures"].empty()) << doc["pictures"];

  const RunResult words = run_orvalis({"diff", testing::sample_data(), "short.0"}, t.path());
  EXPECT_NE(words.out.find("field: 445 in A, 0 in B, not compared: B cannot extract it: DATA.0 is "
                           "54,000,000 bytes; the field icons need bytes up to 55,113,728"),
            std::string::npos)
      << words.out;
}

// Folders as extract writes them, in any form, against the archive and
// against each other: the same pictures, whatever their files.
TEST(Diff, FoldersAndArchivesInAnyMix) {
  TempDir t;
  const std::string& sample = testing::sample_data();
  ASSERT_EQ(run_orvalis({"extract", "-q", "--out", "bmp", sample}, t.path()).status, 0);
  ASSERT_EQ(run_orvalis({"extract", "-q", "--format", "png", "--transparent", "--png-level", "9",
                         "--out", "png", sample},
                        t.path())
                .status,
            0);
  ASSERT_EQ(run_orvalis({"extract", "-q", "--flat", "--out", "flat", sample}, t.path()).status, 0);
  // Saved again by Pillow as RGB: another file, the same picture.
  ASSERT_NO_FATAL_FAILURE(testing::pil_edit(
      t.path(),
      R"([{"in": "png/items/ITEM_02.PNG", "out": "png/items/ITEM_02.PNG", "true_colour": true,)"
      R"( "expect": "x.png"}])"));
  const struct {
    const char* a;
    const char* b;
  } same[] = {{"bmp", "png"}, {"png", "DATA"}, {"DATA", "flat"}, {"flat", "bmp"}};
  for (const auto& c : same) {
    const std::string a = c.a == std::string("DATA") ? sample : c.a;
    const std::string b = c.b == std::string("DATA") ? sample : c.b;
    int status = -1;
    const nlohmann::json doc = diff_json(t.path(), a, b, status);
    EXPECT_EQ(status, 0) << c.a << " " << c.b << ": " << doc["pictures"];
    EXPECT_EQ(doc["b"]["kind"], c.b == std::string("DATA") ? "DATA.0 file" : "extracted folder");
  }

  // One picture edited, one gone, one of no set's name: each named.
  ASSERT_NO_FATAL_FAILURE(testing::pil_edit(
      t.path(), R"([{"in": "png/portraits/FACE_003.PNG", "out": "png/portraits/FACE_003.PNG",)"
                R"( "true_colour": true, "rgb": [[1, 1, 1, 2, 3]], "expect": "x.png"}])"));
  fs::remove(t.file("png/events/EV009.PNG"));
  fs::copy_file(t.file("bmp/items/ITEM_01.BMP"), t.file("png/NOTES.BMP"));
  int status = -1;
  nlohmann::json doc = diff_json(t.path(), "bmp", "png", status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(listed(doc, "differs"), std::set<std::string>{"portraits/FACE_003"});
  EXPECT_EQ(listed(doc, "only_a"), std::set<std::string>{"events/EV009"});
  EXPECT_EQ(listed(doc, "only_b"), std::set<std::string>{"other/NOTES"});
  // --set: only those.
  doc = diff_json(t.path(), "bmp", "png", status, {"--set", "items,portraits"});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(listed(doc, "differs"), std::set<std::string>{"portraits/FACE_003"});
  EXPECT_TRUE(listed(doc, "only_a").empty() && listed(doc, "only_b").empty());
  EXPECT_EQ(doc["sets"].size(), 2u);

  // A file that is no readable picture is trouble: status 2, named.
  testing::write_file(t.file("png/items/ITEM_05.PNG"), Bytes(100, 7));
  const RunResult r = run_orvalis({"diff", "bmp", "png"}, t.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("orvalis: B: items/ITEM_05.PNG: "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace orvalis
#endif
