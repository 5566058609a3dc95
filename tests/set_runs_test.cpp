// The real binaries on the sample archive, one run per picture set and
// palette-0 answer: the interactive tool's console bytes, files and exit
// status, and the command-line tool's folder of the same files. Every set
// has a row: a set without one fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/messages.h"
#include "extract/picture_sets.h"
#include "tests/support/recording_sink.h"
#include "tests/support/sample_drive.h"
#include "tests/support/sample_files.h"
#include "tests/support/test_support.h"
#include "tools/builder/field_blocks.h"

namespace orvalis {
namespace {

using testing::Bytes;

std::vector<std::string> numbered(const char* format, int first, int last) {
  std::vector<std::string> names;
  for (int n = first; n <= last; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, format, n);
    names.push_back(name);
  }
  return names;
}

struct SetRun {
  char answer;
  const char* name;                // on the command line
  std::vector<std::string> files;  // in the order written
  std::vector<size_t> sizes;       // of each file; empty: not checked
  std::vector<std::string> pil;  // Pillow's "WIDTH HEIGHT MODE" of each file; empty: it reads them
  // The dialogue's answers after the set's (its palette-0 question) and the
  // lines it prints for them; whether entry 0 is forced to 01 01 01 then
  // (--pal0), and whether palette entry 0 of every file is checked.
  std::string answers, asked;
  bool pal0 = false, entry0_checked = false;
};

// Every sample palette starts with the colour word of red 2, green 2, blue 4.
Bytes entry0(bool pal0) {
  return pal0 ? Bytes{1, 1, 1, 0} : Bytes{32, 16, 16, 0};
}

std::string asked_pal0(int times) {
  std::string lines;
  for (int i = 0; i < times; ++i) lines += std::string(text::kAskPal0) + "\n";
  return lines;
}

SetRun event_run() {
  SetRun run{'1', "events", numbered("EV%03d.BMP", 1, 169), {}, {}, "", ""};
  for (int n = 1; n <= 169; ++n) {
    run.sizes.push_back(n == 145 ? 119286 : n < 155 ? 117558 : n < 161 ? 230454 : 231414);
    run.pil.push_back(n == 145  ? "288 138 RGB"
                      : n < 155 ? "288 136 RGB"
                      : n < 161 ? "320 240 RGB"
                                : "320 241 RGB");
  }
  return run;
}

SetRun battle_run() {
  SetRun run{'5', "battle", {}, {}, {}, "", ""};
  for (int n = 1; n <= 31; ++n) {
    char name[32];
    for (int sub = n == 3 || n == 10 ? 0 : 1; sub <= 2; ++sub) {
      std::snprintf(name, sizeof name, "FLD%03d_%d.BMP", n, sub);
      run.files.push_back(name);
      run.sizes.push_back(sub == 0 ? 65654 : sub == 1 ? 132150 : 33846);
      run.pil.push_back(sub == 2 ? "512 64 P" : "512 256 P");
    }
  }
  return run;
}

SetRun titles_run() {
  SetRun run{'4', "titles", {}, {}, {}, "", ""};
  auto add = [&run](const std::vector<std::string>& names, size_t size, const char* pil) {
    for (const std::string& name : names) {
      run.files.push_back(name);
      run.sizes.push_back(size);
      run.pil.push_back(pil);
    }
  };
  // The sample's scan order: a screen, the TITLE pictures, a screen, four
  // KUNSHU pictures, a screen, four more, a screen.
  add({"TITLE_0.BMP"}, 77878, "320 240 P");
  add(numbered("TITLE_%d.BMP", 1, 7), 374, "32 16 P");
  add({"MAP.BMP"}, 77878, "320 240 P");
  add(numbered("KUNSHU_%ds.BMP", 0, 3), 39478, "160 240 P");
  add({"OPTION.BMP"}, 77878, "320 240 P");
  add(numbered("KUNSHU_%ds.BMP", 4, 7), 39478, "160 240 P");
  add({"READY.BMP"}, 77878, "320 240 P");
  add(numbered("MEET%02d.BMP", 0, 3), 77878, "320 240 P");
  add({"GMOVER_1.BMP"}, 38518, "320 240 P");
  add({"GMOVER_2.BMP"}, 2326, "184 24 P");
  add({"GMOVER_3.BMP"}, 3382, "48 48 P");
  return run;
}

// The palette-0 question asked again after an answer it does not take, then
// answered yes: 445 icons of 4 bits, entry 0 forced.
SetRun field_run() {
  SetRun run{'6', "field", {}, {}, {}, "x\ny\n", asked_pal0(2), true, true};
  for (const builder::FieldIcon& icon : builder::field_icon_layout()) {
    run.files.push_back(icon.name + ".BMP");
    run.sizes.push_back(118u + size_t(icon.width * icon.height / 2));
    run.pil.push_back(std::to_string(icon.width) + " " + std::to_string(icon.height) + " P");
  }
  return run;
}

// Both palette answers, in either case.
SetRun sprite_run(char answer, const char* name, const std::vector<std::string>& files,
                  const char* answers, bool pal0) {
  return {answer, name, files, {}, {}, answers, asked_pal0(1), pal0, true};
}

std::vector<SetRun> set_runs() {
  return {
      event_run(),
      {'2', "portraits", numbered("FACE_%03d.BMP", 0, 139), std::vector<size_t>(140, 3382),
       std::vector<std::string>(140, "48 48 P"), "", ""},
      {'3', "items", numbered("ITEM_%02d.BMP", 1, 25), std::vector<size_t>(25, 630),
       std::vector<std::string>(25, "32 32 P"), "", ""},
      titles_run(),
      battle_run(),
      field_run(),
      sprite_run('7', "soldiers", testing::sample_soldier_files(), "y\n", true),
      sprite_run('7', "soldiers", testing::sample_soldier_files(), "n\n", false),
      sprite_run('8', "generals", testing::sample_general_files(), "Y\n", true),
      sprite_run('8', "generals", testing::sample_general_files(), "N\n", false),
  };
}

// The files of a run in `folder`: names, sizes, palette entry 0 and Pillow's
// reading of each.
void expect_files(const SetRun& run, const std::string& folder) {
  std::vector<std::string> sorted = run.files;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(testing::list_dir(folder), sorted);
  std::vector<std::string> paths;
  for (size_t i = 0; i < run.files.size(); ++i) {
    paths.push_back(folder + "/" + run.files[i]);
    const Bytes file = testing::read_file(paths.back());
    if (!run.sizes.empty()) {
      EXPECT_EQ(file.size(), run.sizes[i]) << run.files[i];
    }
    if (run.entry0_checked) {
      ASSERT_GE(file.size(), 58u) << run.files[i];
      EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 58), entry0(run.pal0)) << run.files[i];
    }
  }
  if (testing::pillow_python().empty()) return;
  const std::vector<std::string> pil = testing::pillow_sizes(paths);
  if (!run.pil.empty()) {
    EXPECT_EQ(pil, run.pil);
    return;
  }
  ASSERT_EQ(pil.size(), paths.size());
  for (size_t i = 0; i < pil.size(); ++i) EXPECT_NE(pil[i], "error") << run.files[i];
}

TEST(SetRuns, EverySetHasARow) {
  const std::vector<SetRun> runs = set_runs();
  for (const PictureSet& set : picture_sets()) {
    const auto row = std::find_if(runs.begin(), runs.end(), [&](const SetRun& run) {
      return run.answer == set.answer && std::string(run.name) == set.name;
    });
    EXPECT_NE(row, runs.end()) << set.name << " has no row";
  }
}

TEST(SetRuns, InteractiveToolWritesEverySetFromTheSample) {
  if (!testing::drive_mapping_available()) GTEST_SKIP() << "no private mount namespace here";
  for (const SetRun& run : set_runs()) {
    SCOPED_TRACE(std::string(run.name) + " " + run.answers);
    testing::TempDir out;
    const testing::RunResult r =
        testing::run_extract_tool(std::string("q\n") + run.answer + "\n" + run.answers, out.path(),
                                  testing::sample_drive().path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              testing::dialogue_before_extraction() + run.asked + testing::done_lines(run.files));
    expect_files(run, out.path());
  }
}

#ifdef ORVALIS_CLI_BIN
TEST(SetRuns, CommandLineToolWritesTheSameFiles) {
  for (const SetRun& run : set_runs()) {
    for (const std::string& choice : {std::string(1, run.answer), std::string(run.name)}) {
      SCOPED_TRACE(choice + (run.pal0 ? " --pal0" : ""));
      testing::TempDir out;
      std::vector<std::string> argv = {ORVALIS_CLI_BIN,
                                       "extract",
                                       "--set",
                                       choice,
                                       "--out",
                                       out.path(),
                                       testing::sample_drive().file("DATA.0")};
      if (run.pal0) argv.insert(argv.begin() + 2, "--pal0");
      const testing::RunResult r = testing::run(argv, "", out.path());
      EXPECT_EQ(r.status, 0) << r.err;
      const std::string folder = out.file(run.name);
      EXPECT_EQ(r.out, std::string(run.name) + ": " + std::to_string(run.files.size()) +
                           " files in " + folder + "\n");
      expect_files(run, folder);
    }
  }
}
#endif

}  // namespace
}  // namespace orvalis
