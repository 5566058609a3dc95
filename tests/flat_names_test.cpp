// --flat puts every file in one folder, where two sets must not write one
// name. The sets of the game never do; these are sets made up here, whose
// extractors hand over pictures of the names each case gives, run through
// extract's own run in one pass: a clash refuses the run whatever the jobs,
// names the first name in set order, and leaves the folder as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli/extract_run.h"
#include "cli/progress.h"
#include "cli/survey.h"
#include "support/test_support.h"

namespace orvalis::cli {
namespace {

using testing::Bytes;
using testing::TempDir;

// The pictures each made-up extractor hands over, by its number.
std::vector<std::vector<std::string>> g_names;

template <int N>
Result hand_over(Extraction& x, const Directory&) {
  static const uint8_t palette[256 * 4] = {};
  static const uint8_t pixels[8] = {1, 2, 0, 0, 3, 4, 0, 0};  // two rows of a BMP's 4 bytes
  for (const std::string& name : g_names[N]) {
    const Picture p{name.c_str(), palette, pixels, 2, 2, 8, {}};
    if (const Result r = x.sink.write(p); r != kOk) return r;
  }
  return kOk;
}

PictureSet made_up(char answer, const char* name, DirectoryExtractor extractor) {
  PictureSet set{answer, name, name, name, ".*", NameParts::kPlain, false, false, 1, {}};
  set.steps[0] = {name, nullptr, 0, extractor};
  return set;
}

void write_bytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::string> numbered(const char* prefix, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(prefix + std::to_string(1000 + i));
  return names;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(FlatNames, TheFirstNameASecondSetWouldWrite) {
  const PictureSet a = made_up('1', "alpha", nullptr), b = made_up('2', "beta", nullptr);
  FlatNames names;
  EXPECT_TRUE(names.add("X.BMP", &a));
  EXPECT_TRUE(names.add("X.BMP", &a));  // a set's own later picture takes the name
  EXPECT_TRUE(names.add("Y.BMP", &b));
  EXPECT_EQ(names.clash(), "");
  EXPECT_FALSE(names.add("X.BMP", &b));
  EXPECT_FALSE(names.add("Y.BMP", &a));
  EXPECT_EQ(names.clash(),
            "--flat: X.BMP would be written by both alpha and beta; extract them into folders of "
            "their own");
}

TEST(FlatNames, ExtractRefusesTwoSetsWritingOneNameAndLeavesTheFolderAsItWas) {
  const struct {
    const char* what;
    std::vector<std::string> alpha, beta;  // the pictures' names
    const char* clash;                     // the file refused, or null
  } cases[] = {
      {"one name in both", {"SAME", "A1"}, {"B1", "SAME"}, "SAME.BMP"},
      {"the first in set order, not in time",
       joined(numbered("A", 300), {"X", "SAME"}),
       {"SAME", "X"},
       "SAME.BMP"},
      {"after many files of both", numbered("A", 300), joined(numbered("B", 300), {"A1299"}),
       "A1299.BMP"},
      {"one set writing a name twice", {"SAME", "A1", "SAME"}, {"B1"}, nullptr},
  };
  const PictureSet alpha = made_up('1', "alpha", hand_over<0>);
  const PictureSet beta = made_up('2', "beta", hand_over<1>);
  const std::vector<const PictureSet*> sets = {&alpha, &beta};
  TempDir work;
  write_bytes(work.file("DATA.0"), Bytes(4096, 0));
  Source source;
  source.path = work.file("DATA.0");
  source.size = 4096;
  const Directory dir{};
  for (const auto& c : cases) {
    g_names = {c.alpha, c.beta};
    for (int jobs : {1, 2, 4}) {
      SCOPED_TRACE(std::string(c.what) + ", jobs " + std::to_string(jobs));
      const std::string out = work.file("out" + std::to_string(jobs));
      std::filesystem::remove_all(out);
      std::filesystem::create_directories(out);
      // Files of an earlier run under names of both sets.
      const Bytes older = {'o', 'l', 'd'};
      for (const char* name : {"SAME.BMP", "B1.BMP", "A1000.BMP"})
        write_bytes(out + "/" + name, older);
      const std::vector<std::string> before = testing::list_dir(out);
      RunOptions options;
      options.output.flat = true;
      options.out_dir = out;
      options.jobs = jobs;
      Progress progress(Progress::Mode::kQuiet, 2, "");
      ThreadPool workers(jobs);
      const RunOutcome run = extract_sets(source, dir, sets, options, workers, progress);
      progress.end();
      if (c.clash == nullptr) {
        EXPECT_EQ(run.clash, "");
        EXPECT_FALSE(run.failed);
        EXPECT_EQ(testing::read_file(out + "/SAME.BMP").size(), 1086u);  // a BMP now
        continue;
      }
      EXPECT_EQ(run.clash, std::string("--flat: ") + c.clash +
                               " would be written by both alpha and beta; extract them into "
                               "folders of their own");
      EXPECT_TRUE(run.files.empty());
      EXPECT_EQ(testing::list_dir(out), before);
      for (const std::string& name : before) EXPECT_EQ(testing::read_file(out + "/" + name), older);
    }
  }
}

}  // namespace
}  // namespace orvalis::cli
