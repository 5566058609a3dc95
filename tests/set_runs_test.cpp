// The real binaries on the sample archive, one run per picture set: the
// interactive tool's console bytes, files and exit status, and the
// command-line tool's folder of the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/recording_sink.h"
#include "tests/support/sample_drive.h"
#include "tests/support/test_support.h"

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
  std::vector<size_t> sizes;       // of each file
  std::vector<std::string> pil;    // Pillow's "WIDTH HEIGHT MODE" of each file
};

SetRun event_run() {
  SetRun run{'1', "events", numbered("EV%03d.BMP", 1, 169), {}, {}};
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
  SetRun run{'5', "battle", {}, {}, {}};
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
  SetRun run{'4', "titles", {}, {}, {}};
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

std::vector<SetRun> set_runs() {
  return {
      event_run(),
      {'3', "items", numbered("ITEM_%02d.BMP", 1, 25), std::vector<size_t>(25, 630),
       std::vector<std::string>(25, "32 32 P")},
      titles_run(),
      battle_run(),
  };
}

TEST(SetRuns, InteractiveToolWritesEverySetFromTheSample) {
  if (!testing::drive_mapping_available()) GTEST_SKIP() << "no private mount namespace here";
  for (const SetRun& run : set_runs()) {
    SCOPED_TRACE(run.name);
    testing::TempDir out;
    const testing::RunResult r = testing::run_extract_tool(
        std::string("q\n") + run.answer + "\n", out.path(), testing::sample_drive().path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, testing::dialogue_before_extraction() + testing::done_lines(run.files));
    std::vector<std::string> sorted = run.files;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(testing::list_dir(out.path()), sorted);
    std::vector<std::string> paths;
    for (size_t i = 0; i < run.files.size(); ++i) {
      paths.push_back(out.file(run.files[i]));
      EXPECT_EQ(testing::read_file(paths.back()).size(), run.sizes[i]) << run.files[i];
    }
    if (testing::pillow_python().empty()) continue;
    EXPECT_EQ(testing::pillow_sizes(paths), run.pil);
  }
}

#ifdef ORVALIS_CLI_BIN
TEST(SetRuns, CommandLineToolWritesTheSameFiles) {
  for (const SetRun& run : set_runs()) {
    for (const std::string& choice : {std::string(1, run.answer), std::string(run.name)}) {
      SCOPED_TRACE(choice);
      testing::TempDir out;
      const testing::RunResult r =
          testing::run({ORVALIS_CLI_BIN, "extract", "--set", choice, "--out", out.path(),
                        testing::sample_drive().file("DATA.0")},
                       "", out.path());
      EXPECT_EQ(r.status, 0) << r.err;
      const std::string folder = out.file(run.name);
      EXPECT_EQ(r.out, std::string(run.name) + ": " + std::to_string(run.files.size()) +
                           " files in " + folder + "\n");
      std::vector<std::string> sorted = run.files;
      std::sort(sorted.begin(), sorted.end());
      ASSERT_EQ(testing::list_dir(folder), sorted);
      for (size_t i = 0; i < run.files.size(); ++i)
        EXPECT_EQ(testing::read_file(folder + "/" + run.files[i]).size(), run.sizes[i]);
    }
  }
}
#endif

}  // namespace
}  // namespace orvalis
