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
#include "tests/support/test_support.h"
#include "tools/builder/sample.h"

namespace orvalis {
namespace {

using testing::Bytes;

// The sample DATA.0, written once for all tests here.
const testing::TempDir& sample_drive() {
  static const std::unique_ptr<testing::TempDir> drive = [] {
    auto d = std::make_unique<testing::TempDir>();
    builder::ArchiveBuilder archive;
    builder::build_sample(archive);
    archive.write(d->file("DATA.0"));
    return d;
  }();
  return *drive;
}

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
  std::vector<size_t> sizes;       // file sizes, one for all or one per file
  std::string pil;                 // Pillow's "WIDTH HEIGHT MODE" of the first file
};

std::vector<SetRun> set_runs() {
  return {
      {'3', "items", numbered("ITEM_%02d.BMP", 1, 25), {630}, "32 32 P"},
  };
}

size_t expected_size(const SetRun& run, size_t i) {
  return run.sizes.size() == 1 ? run.sizes[0] : run.sizes[i];
}

TEST(SetRuns, InteractiveToolWritesEverySetFromTheSample) {
  if (!testing::drive_mapping_available()) GTEST_SKIP() << "no private mount namespace here";
  for (const SetRun& run : set_runs()) {
    SCOPED_TRACE(run.name);
    testing::TempDir out;
    const testing::RunResult r = testing::run_extract_tool(std::string("q\n") + run.answer + "\n",
                                                           out.path(), sample_drive().path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, testing::dialogue_before_extraction() + testing::done_lines(run.files));
    std::vector<std::string> sorted = run.files;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(testing::list_dir(out.path()), sorted);
    std::vector<std::string> paths;
    for (size_t i = 0; i < run.files.size(); ++i) {
      paths.push_back(out.file(run.files[i]));
      EXPECT_EQ(testing::read_file(paths.back()).size(), expected_size(run, i)) << run.files[i];
    }
    if (testing::pillow_python().empty()) continue;
    const std::vector<std::string> pil = testing::pillow_sizes(paths);
    ASSERT_EQ(pil.size(), paths.size());
    EXPECT_EQ(pil[0], run.pil);
    for (size_t i = 0; i < pil.size(); ++i) EXPECT_NE(pil[i], "error") << run.files[i];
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
                        sample_drive().file("DATA.0")},
                       "", out.path());
      EXPECT_EQ(r.status, 0) << r.err;
      const std::string folder = out.file(run.name);
      EXPECT_EQ(r.out, std::string(run.name) + ": " + std::to_string(run.files.size()) +
                           " files in " + folder + "\n");
      std::vector<std::string> sorted = run.files;
      std::sort(sorted.begin(), sorted.end());
      ASSERT_EQ(testing::list_dir(folder), sorted);
      for (size_t i = 0; i < run.files.size(); ++i)
        EXPECT_EQ(testing::read_file(folder + "/" + run.files[i]).size(), expected_size(run, i));
    }
  }
}
#endif

}  // namespace
}  // namespace orvalis
