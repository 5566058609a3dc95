// Menu answer 4: the title scan, the meeting scenes and the game-over
// screens, in that order, each reported with its own name; all three always
// run and the result is the OR of their reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/messages.h"
#include "tests/support/extraction_harness.h"
#include "tests/support/recording_sink.h"
#include "tests/support/sample_drive.h"
#include "tests/support/test_support.h"
#include "tools/builder/title_blocks.h"

namespace orvalis {
namespace {

using builder::ArchiveBuilder;
using testing::Bytes;

const std::vector<std::string>& scan_names() {
  static const std::vector<std::string> names = {
      "TITLE_0.BMP",   "TITLE_1.BMP",   "TITLE_2.BMP",   "TITLE_3.BMP", "TITLE_4.BMP",
      "TITLE_5.BMP",   "TITLE_6.BMP",   "TITLE_7.BMP",   "MAP.BMP",     "KUNSHU_0s.BMP",
      "KUNSHU_1s.BMP", "KUNSHU_2s.BMP", "KUNSHU_3s.BMP", "OPTION.BMP",  "KUNSHU_4s.BMP",
      "KUNSHU_5s.BMP", "KUNSHU_6s.BMP", "KUNSHU_7s.BMP", "READY.BMP"};
  return names;
}
const std::vector<std::string> kMeetNames = {"MEET00.BMP", "MEET01.BMP", "MEET02.BMP",
                                             "MEET03.BMP"};
const std::vector<std::string> kGameOverNames = {"GMOVER_1.BMP", "GMOVER_2.BMP", "GMOVER_3.BMP"};

std::string error(const std::string& text) {
  return std::string(text::kErrorPrefix) + testing::cp932(text);
}
std::string read_failed(const char* tag) {
  return error(std::string("ファイルの読み込みに失敗しました。in ") + tag + "\n");
}

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TitleSet, EachExtractorRunsWhateverTheOthersReport) {
  struct Case {
    const char* what;
    void (*spoil)(ArchiveBuilder&);
    std::string console;
    std::vector<std::string> files;
  };
  const std::string scan = testing::done_lines(scan_names());
  const std::string meet = testing::done_lines(kMeetNames);
  const std::string over = testing::done_lines(kGameOverNames);
  std::vector<std::string> meet_and_over = kMeetNames;
  meet_and_over.insert(meet_and_over.end(), kGameOverNames.begin(), kGameOverNames.end());
  std::vector<std::string> scan_and_over = scan_names();
  scan_and_over.insert(scan_and_over.end(), kGameOverNames.begin(), kGameOverNames.end());
  std::vector<std::string> all = scan_and_over;
  all.insert(all.end(), kMeetNames.begin(), kMeetNames.end());
  const Case cases[] = {
      {"nothing wrong", [](ArchiveBuilder&) {}, scan + meet + over, all},
      {"no screen marker where the scan starts",
       [](ArchiveBuilder& a) { builder::add_scan_window(a, Bytes(builder::kScanBytes, 0)); },
       error("このファイルは非対応です。> RE_OPEN\n") + meet + over, meet_and_over},
      {"the scan buffer short",
       [](ArchiveBuilder& a) { builder::add_scan_window(a, Bytes(1000, 0)); },
       read_failed("dec_back1_p") + meet + over, meet_and_over},
      {"a meeting palette outside the archive", [](ArchiveBuilder& a) { a.point(656, 0x7FFFFFF0); },
       scan + testing::done_lines({"MEET00.BMP", "MEET01.BMP"}) + read_failed("dec_backm_p") + over,
       [&] {
         std::vector<std::string> f = scan_and_over;
         f.insert(f.end(), {"MEET00.BMP", "MEET01.BMP"});
         return f;
       }()},
      {"all three failing",
       [](ArchiveBuilder& a) {
         a.point(builder::kScanEntry, 0x7FFFFFF0);
         a.point(653, 0x7FFFFFF0);
         a.point(builder::kGameOverEntry, 0x7FFFFFF0);
       },
       read_failed("dec_back1_p") + read_failed("dec_backm_p") + read_failed("dec_backg_p"),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveBuilder a;
    builder::add_sample_titles(a);
    c.spoil(a);
    const testing::SetReport report = testing::run_set_in_folder(a.bytes(), '4');
    EXPECT_EQ(report.result, c.files.size() == all.size() ? 0 : -1);
    EXPECT_EQ(report.console, c.console);
    EXPECT_EQ(report.files, sorted(c.files));
  }
}

// The real interactive tool on the sample archive, answer 4 (its file sizes
// and Pillow's reading of every file are checked with the other sets' runs):
// the crops of the sample keep their frames and drop the cross drawn
// outside them.
TEST(TitleSet, InteractiveToolCropsTheSampleScenes) {
  if (!testing::drive_mapping_available()) GTEST_SKIP() << "no private mount namespace here";
  testing::TempDir out;
  const testing::RunResult r =
      testing::run_extract_tool("q\n4\n", out.path(), testing::sample_drive().path());
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> names = scan_names();
  names.insert(names.end(), kMeetNames.begin(), kMeetNames.end());
  names.insert(names.end(), kGameOverNames.begin(), kGameOverNames.end());
  ASSERT_EQ(names.size(), 26u);
  EXPECT_EQ(r.out, testing::dialogue_before_extraction() + testing::done_lines(names));
  ASSERT_EQ(testing::list_dir(out.path()), sorted(names));
  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow";
  for (const char* name : {"MEET00.BMP", "MEET03.BMP", "GMOVER_1.BMP"}) {
    const testing::PilImage img =
        testing::pillow_read(out.file(name), {{319, 239}, {0, 0}, {319, 100}, {100, 239}});
    ASSERT_TRUE(img.ok) << name;
    const int last = std::string(name) == "GMOVER_1.BMP" ? 15 : 255;
    for (const testing::PilPixel& px : img.pixels) EXPECT_EQ(px.index, last) << name;
  }
  // Every title and backdrop carries its top marker: the top edge is two
  // rows of ink, the other edges one; the large ones also say TOP in the top
  // left corner (the T's bar at rows 4, its stem below), on a dark backing.
  for (const std::string& name : names) {
    const testing::PilImage probe = testing::pillow_read(out.file(name), {{0, 0}});
    ASSERT_TRUE(probe.ok) << name;
    const int w = probe.width, h = probe.height;
    const testing::PilImage img = testing::pillow_read(
        out.file(name), {{w / 2, 1}, {w / 2, h - 2}, {1, h / 2}, {3, 4}, {4, 6}, {3, 6}});
    ASSERT_TRUE(img.ok) << name;
    const int ink = img.pixels[0].index;
    EXPECT_TRUE(ink == 15 || ink == 255) << name;
    EXPECT_NE(img.pixels[1].index, ink) << name;  // one row at the bottom
    EXPECT_NE(img.pixels[2].index, ink) << name;  // one column at the left
    if (h < 40) continue;
    EXPECT_EQ(img.pixels[3].index, ink) << name;
    EXPECT_EQ(img.pixels[4].index, ink) << name;
    EXPECT_EQ(img.pixels[5].index, 0) << name;
  }
}

}  // namespace
}  // namespace orvalis
