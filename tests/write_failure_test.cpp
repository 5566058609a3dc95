// Output that cannot be written, for both tools end to end: a read-only
// output folder, a folder standing where a file is to go, a disk that fills
// up, a file-size limit. Tests run as root in CI, where permission bits stop
// nothing, so the failures are made with mounts in a private mount namespace
// and with RLIMIT_FSIZE. Each case checks the report, the status, that no
// partial file is left and that the files written before are whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/messages.h"
#include "tests/support/recording_sink.h"
#include "tests/support/test_support.h"
#include "tools/builder/event_blocks.h"
#include "tools/builder/field_blocks.h"
#include "tools/builder/portrait_blocks.h"

namespace orvalis {
namespace {

using testing::TempDir;

constexpr size_t kPortraitFileBytes = 3382;

// How the output folder is spoilt inside the namespace, before the tool runs
// with it as its working folder ($out). $keep is a folder outside the spoilt
// one that receives what the tool left when the spoilt folder goes away with
// the namespace. The tool's own status is the script's.
struct Spoiler {
  const char* name;
  const char* setup;
  const char* teardown;
};

const Spoiler kReadOnly = {
    "read-only output folder",
    "mount --bind \"$out\" \"$out\" && mount -o remount,bind,ro \"$out\" || exit 125", ""};
// 16 pages of 4096 bytes: the 17th portrait finds the disk full.
const Spoiler kFullDisk = {"full disk",
                           "mount -t tmpfs -o size=64k orvalis-full \"$out\" || exit 125",
                           "cp -a \"$out\"/. \"$keep\"/ || exit 125"};
// 4 blocks of 512 bytes: the first portrait is cut off inside its pixels.
const Spoiler kFileSizeLimit = {"file-size limit", "trap '' XFSZ; ulimit -f 4 || exit 125", ""};
const Spoiler kNothing = {"nothing spoilt", "", ""};

// Runs `command` with drive folder `drive` as /mnt/q and `out` spoilt.
testing::RunResult run_spoilt(const Spoiler& spoiler, const std::string& drive,
                              const std::string& out, const std::string& keep,
                              const std::vector<std::string>& command, const std::string& input) {
  const std::string script =
      std::string(
          "mount -t tmpfs orvalis-test /mnt && mkdir /mnt/q && mount --bind \"$1\" /mnt/q "
          "|| exit 125\n"
          "out=\"$2\" keep=\"$3\"\nshift 3\n") +
      spoiler.setup + "\ncd \"$out\" || exit 125\n\"$@\"\nstatus=$?\n" + spoiler.teardown +
      "\nexit $status\n";
  std::vector<std::string> argv = testing::namespace_prefix();
  argv.insert(argv.end(), {"sh", "-c", script, "sh", drive, out, keep});
  argv.insert(argv.end(), command.begin(), command.end());
  return testing::run(argv, input, "/");
}

std::vector<std::string> portrait_names(int count) {
  std::vector<std::string> names;
  for (int n = 0; n < count; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "FACE_%03d.BMP", n);
    names.push_back(name);
  }
  return names;
}

// The folder holds exactly the first `count` portraits, whole and readable,
// and `also` (names of other entries, sorted in).
void expect_portraits(const std::string& dir, int count, std::vector<std::string> also = {}) {
  std::vector<std::string> names = portrait_names(count);
  std::vector<std::string> expected = names;
  expected.insert(expected.end(), also.begin(), also.end());
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(testing::list_dir(dir), expected);
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    paths.push_back(dir + "/" + name);
    EXPECT_EQ(testing::read_file(paths.back()).size(), kPortraitFileBytes) << name;
  }
  if (paths.empty() || testing::pillow_python().empty()) return;
  for (const std::string& size : testing::pillow_sizes(paths)) EXPECT_EQ(size, "48 48 P");
}

// How many "done > " lines stand at the start of `text`.
int done_count(const std::string& text) {
  int count = 0;
  for (size_t at = 0; at < text.size() && text.compare(at, 7, "done > ") == 0; ++count) {
    at = text.find('\n', at);
    if (at == std::string::npos) break;
    ++at;
  }
  return count;
}

// What the interactive tool printed after the set answer.
std::string after_dialogue(const std::string& out) {
  const std::string before = testing::dialogue_before_extraction();
  EXPECT_EQ(out.substr(0, before.size()), before);
  return out.size() > before.size() ? out.substr(before.size()) : std::string();
}

class WriteFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::drive_mapping_available()) GTEST_SKIP() << "no private mount namespace here";
    builder::ArchiveBuilder archive;
    builder::add_sample_portraits(archive);
    builder::add_sample_field(archive);  // its marker makes it the game's archive for orvalis
    archive.write(drive.file("DATA.0"));
  }
  TempDir drive;
  const std::string kWriteFailed = std::string(text::kErrorPrefix) +
                                   testing::cp932("ファイルの書き込みに失敗しました。in bmp_out\n");
};

TEST_F(WriteFailure, InteractiveToolReportsAndLeavesOnlyWholeFiles) {
  struct Case {
    const Spoiler& spoiler;
    int written;  // portraits written before the failure; -1: some, at least one
  };
  const Case cases[] = {{kReadOnly, 0}, {kFileSizeLimit, 0}, {kFullDisk, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spoiler.name);
    TempDir out, keep;
    const testing::RunResult r = run_spoilt(c.spoiler, drive.path(), out.path(), keep.path(),
                                            {ORVALIS_EXTRACT_BIN}, "q\n2\n");
    EXPECT_EQ(r.status, 255) << r.err;
    const std::string body = after_dialogue(r.out);
    const int written = done_count(body);
    if (c.written >= 0) {
      EXPECT_EQ(written, c.written);
    }
    EXPECT_LT(written, 140);
    EXPECT_EQ(body, testing::done_lines(portrait_names(written)) + kWriteFailed);
    expect_portraits(c.spoiler.teardown[0] != '\0' ? keep.path() : out.path(), written);
  }
}

TEST_F(WriteFailure, InteractiveToolWithAFolderWhereAFileIsToGo) {
  TempDir out;
  std::filesystem::create_directory(out.file("FACE_003.BMP"));
  const testing::RunResult r = testing::run_extract_tool("q\n2\n", out.path(), drive.path());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, testing::dialogue_before_extraction() + testing::done_lines(portrait_names(3)) +
                       kWriteFailed);
  expect_portraits(out.path(), 3, {"FACE_003.BMP"});
  EXPECT_TRUE(std::filesystem::is_directory(out.file("FACE_003.BMP")));
  EXPECT_TRUE(testing::list_dir(out.file("FACE_003.BMP")).empty());
}

// Event pictures are 117558 bytes, 29 pages: on a 1 MiB disk the ninth runs
// out of room in the middle of its pixel rows.
TEST_F(WriteFailure, InteractiveToolWithTheDiskFullInsideAFile) {
  TempDir events_drive, out, keep;
  builder::ArchiveBuilder archive;
  builder::add_sample_events(archive);
  archive.write(events_drive.file("DATA.0"));
  const Spoiler kSmallDisk = {"1 MiB disk",
                              "mount -t tmpfs -o size=1m orvalis-full \"$out\" || exit 125",
                              "cp -a \"$out\"/. \"$keep\"/ || exit 125"};
  const testing::RunResult r = run_spoilt(kSmallDisk, events_drive.path(), out.path(), keep.path(),
                                          {ORVALIS_EXTRACT_BIN}, "q\n1\n");
  EXPECT_EQ(r.status, 255) << r.err;
  const std::string body = after_dialogue(r.out);
  const int written = done_count(body);
  EXPECT_GT(written, 0);
  EXPECT_LT(written, 169);
  std::vector<std::string> names;
  for (int n = 1; n <= written; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "EV%03d.BMP", n);
    names.push_back(name);
  }
  EXPECT_EQ(body, testing::done_lines(names) + kWriteFailed);
  ASSERT_EQ(testing::list_dir(keep.path()), names);
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    paths.push_back(keep.file(name));
    EXPECT_EQ(testing::read_file(paths.back()).size(), 117558u) << name;
  }
  if (testing::pillow_python().empty()) return;
  for (const std::string& size : testing::pillow_sizes(paths)) EXPECT_EQ(size, "288 136 RGB");
}

#ifdef ORVALIS_CLI_BIN

// orvalis extract --set portraits --out OUT: the failing file (or folder) is
// named on standard error and the status is 1. (A read-only OUT is refused
// before any work: see the next test.)
TEST_F(WriteFailure, CommandLineToolNamesTheFileAndFails) {
  struct Case {
    const Spoiler& spoiler;
    bool out_is_file;        // --out names a regular file
    const char* in_the_way;  // a folder made where this file is to go
    // -1: any number: how many fit before the small disk is full depends on
    // how many files are on their way at once, none included.
    int written;
  };
  const Case cases[] = {
      {kFileSizeLimit, false, nullptr, 0},
      {kFullDisk, false, nullptr, -1},
      {kNothing, true, nullptr, 0},
      {kNothing, false, "FACE_003.BMP", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.spoiler.name) + (c.out_is_file ? ", --out is a file" : "") +
                 (c.in_the_way != nullptr ? ", a folder in the way" : ""));
    TempDir out, keep;
    if (c.out_is_file) std::ofstream(out.file("portraits")) << "not a folder";
    if (c.in_the_way != nullptr)
      std::filesystem::create_directories(out.file(std::string("portraits/") + c.in_the_way));
    // One job: with one per processor, as many files as there are writers
    // can be under way at once and fill the small disk before any is named.
    const testing::RunResult r =
        run_spoilt(c.spoiler, drive.path(), out.path(), keep.path(),
                   {ORVALIS_CLI_BIN, "extract", "--jobs", "1", "--set", "portraits", "--out",
                    out.path(), drive.file("DATA.0")},
                   "");
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string folder = out.file("portraits");
    if (c.out_is_file) {
      EXPECT_NE(r.err.find(folder), std::string::npos) << r.err;
      EXPECT_EQ(testing::read_file(folder).size(), 12u);  // left as it was
      continue;
    }
    const std::string left =
        (c.spoiler.teardown[0] != '\0' ? keep.path() : out.path()) + "/portraits";
    if (!std::filesystem::is_directory(left)) {
      // The folder itself could not be made, or on the full disk held no
      // whole file and was removed again: the file or folder is named.
      EXPECT_LE(c.written, 0);
      EXPECT_NE(r.err.find(folder), std::string::npos) << r.err;
      continue;
    }
    std::vector<std::string> also;
    if (c.in_the_way != nullptr) also.push_back(c.in_the_way);
    int written = 0;
    while (written < 140 &&
           std::filesystem::is_regular_file(left + "/" + portrait_names(written + 1).back()))
      ++written;
    if (c.written >= 0) {
      EXPECT_EQ(written, c.written);
    }
    EXPECT_LT(written, 140);
    expect_portraits(left, written, also);
    EXPECT_NE(r.err.find(folder + "/" + portrait_names(written + 1).back()), std::string::npos)
        << r.err;
  }
}

// Where the files go is checked before anything is decoded: one line naming
// the path and the system's reason, status 2, nothing written.
TEST_F(WriteFailure, CommandLineToolChecksTheOutputBeforeAnyWork) {
  struct Case {
    const Spoiler& spoiler;
    std::vector<std::string> options;  // "@" stands for the output folder
    std::string said;                  // after "orvalis: "; "@" as above
  };
  const Case cases[] = {
      {kReadOnly, {"--out", "@"}, "--out @: cannot be written into: Read-only file system"},
      {kNothing, {"--out", "@/file"}, "--out @/file: exists and is not a folder"},
      {kNothing,
       {"--out", "@/file/pictures"},
       "--out @/file/pictures: cannot be created: @/file is a file, not a folder"},
      {kNothing,
       {"--out", "/proc/orvalis-pictures"},
       "--out /proc/orvalis-pictures: cannot be created in /proc: No such file or directory"},
      {kNothing,
       {"--out", "@/new", "--manifest", "@/nowhere/files.json"},
       "--manifest @/nowhere/files.json: its folder @/nowhere cannot be used: No such file or "
       "directory"},
      {kNothing, {"--out", "@/new", "--manifest", "@"}, "--manifest @: is a folder"},
  };
  for (const Case& c : cases) {
    TempDir out, keep;
    std::ofstream(out.file("file")) << "in the way";
    auto fill = [&out](std::string text) {
      for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1))
        text.replace(at, 1, out.path());
      return text;
    };
    SCOPED_TRACE(fill(c.said));
    std::vector<std::string> argv = {ORVALIS_CLI_BIN, "extract", "--set", "portraits"};
    for (const std::string& o : c.options) argv.push_back(fill(o));
    argv.push_back(drive.file("DATA.0"));
    const testing::RunResult r =
        run_spoilt(c.spoiler, drive.path(), out.path(), keep.path(), argv, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "orvalis: " + fill(c.said) + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(testing::list_dir(out.path()), std::vector<std::string>{"file"});
  }
}

#endif

}  // namespace
}  // namespace orvalis
