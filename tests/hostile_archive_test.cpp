// Hostile archives, end to end: the real interactive tool on a DATA.0 that is
// empty, cut short, or points outside itself. Each case checks the exact
// console bytes, the exit status, and that only whole, readable files are
// left: byte for byte the files a complete archive gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/messages.h"
#include "tests/support/recording_sink.h"
#include "tests/support/test_support.h"
#include "tools/builder/archive_builder.h"
#include "tools/builder/item_blocks.h"
#include "tools/builder/portrait_blocks.h"

namespace orvalis {
namespace {

using builder::ArchiveBuilder;
using testing::Bytes;
using testing::TempDir;

// A stretch of DATA.0 that one extractor reads whole: `size` bytes from `skip`
// bytes after the offset held in directory entry `entry`. When the archive
// ends inside it, extractor `reader` of the set has written `kept[i]` of its
// pictures, for an end at the stretch's first byte, its middle and its last
// byte (i = 0, 1, 2), and reports the read failure.
struct Region {
  int entry;
  uint32_t skip;
  uint32_t size;
  int reader;
  int kept[3];
};

struct SetShape {
  char answer;
  bool asks_pal0;  // answered "n"
  void (*add_sample)(ArchiveBuilder&);
  std::vector<std::string> tags;  // the extractors, in call order
  std::vector<int> counts;        // pictures each writes from the sample
  std::vector<Region> regions;
};

std::vector<SetShape> set_shapes() {
  return {
      {'2',
       false,
       builder::add_sample_portraits,
       {"dec_ssface_p"},
       {140},
       {{603, 0, 323584, 0, {0, 0, 0}}}},
      {'3',
       false,
       builder::add_sample_items,
       {"dec_item_p"},
       {25},
       {{646, 0, 14400, 0, {0, 0, 0}}}},
  };
}

std::string read_failed(const std::string& tag) {
  return std::string(text::kErrorPrefix) + testing::cp932("ファイルの読み込みに失敗しました。in ") +
         tag + "\n";
}

std::string answers(const SetShape& set) {
  return std::string("q\n") + set.answer + "\n" + (set.asks_pal0 ? "n\n" : "");
}

std::string console_before(const SetShape& set) {
  return testing::dialogue_before_extraction() +
         (set.asks_pal0 ? std::string(text::kAskPal0) + "\n" : "");
}

// The set's complete sample run: its files, and their names per extractor.
struct CompleteRun {
  TempDir out;
  std::vector<std::vector<std::string>> names;  // per extractor, in order
};

const CompleteRun& complete_run(const SetShape& set) {
  static std::map<char, std::unique_ptr<CompleteRun>> runs;
  std::unique_ptr<CompleteRun>& run = runs[set.answer];
  if (run) return *run;
  run = std::make_unique<CompleteRun>();
  TempDir drive;
  ArchiveBuilder archive;
  set.add_sample(archive);
  archive.write(drive.file("DATA.0"));
  const testing::RunResult r =
      testing::run_extract_tool(answers(set), run->out.path(), drive.path());
  EXPECT_EQ(r.status, 0) << set.answer;
  const std::string before = console_before(set);
  EXPECT_EQ(r.out.substr(0, before.size()), before);
  std::istringstream lines(r.out.substr(std::min(before.size(), r.out.size())));
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("done > ", 0), 0u) << line;
    all.push_back(line.substr(7));
  }
  size_t at = 0;
  for (int count : set.counts) {
    const size_t end = std::min(all.size(), at + size_t(count));
    run->names.emplace_back(all.begin() + long(at), all.begin() + long(end));
    at = end;
  }
  EXPECT_EQ(at, all.size()) << "the sample of set " << set.answer << " gives other counts";
  return *run;
}

// Runs the tool on `archive` and checks the console, the status and that the
// folder holds exactly `expected` (each the complete run's file, byte for byte).
void expect_run(const SetShape& set, const ArchiveBuilder& archive, const std::string& body,
                const std::vector<std::string>& expected, const std::string& what) {
  SCOPED_TRACE(std::string("set ") + set.answer + ": " + what);
  TempDir drive, out;
  archive.write(drive.file("DATA.0"));
  const testing::RunResult r = testing::run_extract_tool(answers(set), out.path(), drive.path());
  EXPECT_EQ(r.out, console_before(set) + body);
  EXPECT_EQ(r.status, 255) << r.err;
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(testing::list_dir(out.path()), sorted);
  const CompleteRun& complete = complete_run(set);
  std::vector<std::string> paths;
  for (const std::string& name : expected) {
    paths.push_back(out.file(name));
    EXPECT_EQ(testing::read_file(paths.back()), testing::read_file(complete.out.file(name)))
        << name;
  }
  if (paths.empty() || testing::pillow_python().empty()) return;
  for (const std::string& size : testing::pillow_sizes(paths)) EXPECT_NE(size, "error");
}

class HostileArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::drive_mapping_available()) GTEST_SKIP() << "no private mount namespace here";
  }
};

// The directory itself is missing or points nowhere: every extractor of the
// set reports a read failure and nothing is written.
TEST_F(HostileArchive, DirectoryMissingOrPointingOutside) {
  struct Case {
    const char* name;
    void (*shape)(ArchiveBuilder&, const SetShape&);
  };
  const Case cases[] = {
      {"empty file", [](ArchiveBuilder& a, const SetShape&) { a.set_size(0); }},
      {"shorter than the directory", [](ArchiveBuilder& a, const SetShape&) { a.set_size(1000); }},
      {"ends inside the directory's last word",
       [](ArchiveBuilder& a, const SetShape&) { a.set_size(687 * 4 + 2); }},
      {"entries at the end of the file",
       [](ArchiveBuilder& a, const SetShape& set) {
         const uint32_t end = uint32_t(a.bytes().size());
         for (const Region& r : set.regions) a.point(r.entry, end);
       }},
      {"entries far past the end",
       [](ArchiveBuilder& a, const SetShape& set) {
         for (const Region& r : set.regions) a.point(r.entry, 0x7FFFFFF0);
       }},
      // Offset plus skip passes 2^32: no wrap back into the file.
      {"entries at the top of the offset range",
       [](ArchiveBuilder& a, const SetShape& set) {
         for (const Region& r : set.regions) a.point(r.entry, 0xFFFFFFF0);
       }},
  };
  for (const SetShape& set : set_shapes()) {
    std::string body;
    for (const std::string& tag : set.tags) body += read_failed(tag);
    for (const Case& c : cases) {
      ArchiveBuilder archive;
      set.add_sample(archive);
      c.shape(archive, set);
      expect_run(set, archive, body, {}, c.name);
    }
  }
}

// Every stretch a set reads, with the archive ending at its first byte, in
// its middle and at its last byte. The stretch is moved to the end of the
// file first, so that nothing else the set reads is lost with it.
TEST_F(HostileArchive, EveryBlockCutShort) {
  const char* const kWhere[] = {"at its first byte", "in its middle", "at its last byte"};
  for (const SetShape& set : set_shapes()) {
    const CompleteRun& complete = complete_run(set);
    ASSERT_EQ(complete.names.size(), set.tags.size());
    for (const Region& region : set.regions) {
      ArchiveBuilder sample;
      set.add_sample(sample);
      const Bytes whole = sample.bytes();
      const uint64_t from = uint64_t(sample.entry(region.entry)) + region.skip;
      ASSERT_LE(from + region.size, whole.size()) << "entry " << region.entry;
      for (int where = 0; where < 3; ++where) {
        ArchiveBuilder archive;
        set.add_sample(archive);
        // Room below the moved copy for the skip, then the copy itself.
        archive.append(Bytes(region.skip, 0));
        const uint32_t moved = archive.append(
            Bytes(whole.begin() + long(from), whole.begin() + long(from + region.size)));
        archive.point(region.entry, moved - region.skip);
        const uint32_t ends[] = {0, region.size / 2, region.size - 1};
        archive.set_size(moved + ends[where]);

        std::string body;
        std::vector<std::string> expected;
        for (size_t t = 0; t < set.tags.size(); ++t) {
          std::vector<std::string> names = complete.names[t];
          if (int(t) == region.reader) names.resize(size_t(region.kept[where]));
          expected.insert(expected.end(), names.begin(), names.end());
          body += testing::done_lines(names);
          if (int(t) == region.reader) body += read_failed(set.tags[t]);
        }
        expect_run(set, archive, body, expected,
                   "entry " + std::to_string(region.entry) + " cut " + kWhere[where]);
      }
    }
  }
}

}  // namespace
}  // namespace orvalis
