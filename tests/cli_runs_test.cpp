// The command-line tool among other runs and other users: links planted where
// it writes, runs interrupted at chosen moments (a pause point that only the
// environment of these tests asks for), runs killed outright, two runs into
// one folder. Only in builds with the command-line tool.
#ifdef ORVALIS_CLI_BIN
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "io/temp_name.h"
#include "tests/support/cli_support.h"
#include "tests/support/sample_drive.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_support.h"

namespace orvalis {
namespace {

using testing::orvalis;
using testing::write_bytes;

namespace fs = std::filesystem;
using testing::Bytes;
using testing::TempDir;

// The sample archive, written once per test process.
const std::string& sample_path() {
  static const std::string path = testing::sample_drive().file("DATA.0");
  return path;
}

// Every file below dir (links as they are), by relative path.
// The temporary files below dir: names of the form .NAME.PID-RANDOM.part.
int temps_below(const std::string& dir) {
  int count = 0;
  long pid = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    count += io::parse_temp_name(e.path().filename().string(), pid) ? 1 : 0;
  return count;
}

// orvalis run in the background with the pause point `pause` ("NAME:FLAG")
// asked for, its output thrown away.
pid_t start(const std::vector<std::string>& args, const std::string& pause) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (!pause.empty()) setenv("ORVALIS_TEST_PAUSE", pause.c_str(), 1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  dup2(null, 2);
  std::vector<char*> argv = {const_cast<char*>(ORVALIS_CLI_BIN)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(ORVALIS_CLI_BIN, argv.data());
  _exit(127);
}

// Waits until the paused run has made its flag file (false after 30 s).
bool paused(const std::string& flag) {
  for (int i = 0; i < 3000; ++i) {
    if (testing::file_exists(flag)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int wait_for(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A descriptor closed when the test ends, however it ends.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  HeldFile(HeldFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  HeldFile& operator=(HeldFile&&) = delete;
  ~HeldFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool open() const { return fd_ >= 0; }

 private:
  int fd_;
};

struct stat status_of(const std::string& path) {
  struct stat st = {};
  lstat(path.c_str(), &st);
  return st;
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A second run over the item icons of a first: what stands at each name when
// the second run reads the folder (`before`), or only once it has read it and
// is about to write ITEM_01.BMP, the first of them (`during`; a pause point
// only these tests ask for); and whether the file there then is kept (the
// same inode, given the present as its modification time) or replaced by a
// new one. Either way every file ends up a regular file holding the first
// run's bytes, with the messages of the first run.
enum class Plant {
  kAsItWas,
  kGone,
  kOtherBytes,
  kModeOfItsOwn,
  kHardLinked,
  kLinkToACopy,
  kFifo,
  kCopyPutBack,
  kOtherOwner
};
struct RerunCase {
  const char* name;
  Plant plant;
  bool during;
  bool kept;
};
const RerunCase kRerunCases[] = {
    {"ITEM_01.BMP", Plant::kGone, true, false},
    {"ITEM_02.BMP", Plant::kAsItWas, false, true},
    {"ITEM_03.BMP", Plant::kOtherBytes, false, false},
    {"ITEM_04.BMP", Plant::kModeOfItsOwn, false, false},
    {"ITEM_05.BMP", Plant::kHardLinked, false, true},
    {"ITEM_06.BMP", Plant::kLinkToACopy, false, false},
    {"ITEM_07.BMP", Plant::kFifo, false, false},
    {"ITEM_08.BMP", Plant::kGone, false, false},
    {"ITEM_09.BMP", Plant::kOtherBytes, true, false},
    {"ITEM_10.BMP", Plant::kLinkToACopy, true, false},
    {"ITEM_11.BMP", Plant::kFifo, true, false},
    {"ITEM_12.BMP", Plant::kCopyPutBack, true, false},  // gone when read, back after
    {"ITEM_13.BMP", Plant::kAsItWas, true, true},
    {"ITEM_14.BMP", Plant::kOtherOwner, false, false},  // when the tests may give it away
};

void plant(const RerunCase& c, const std::string& file, const Bytes& bytes,
           const std::string& elsewhere) {
  switch (c.plant) {
    case Plant::kAsItWas:
      break;
    case Plant::kGone:
      fs::remove(file);
      break;
    case Plant::kOtherBytes: {
      Bytes other = bytes;
      other.back() ^= 1;
      write_bytes(file, other);
      break;
    }
    case Plant::kModeOfItsOwn:
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
      break;
    case Plant::kHardLinked:
      fs::create_hard_link(file, elsewhere + "/" + c.name);
      break;
    case Plant::kLinkToACopy:
      write_bytes(elsewhere + "/" + c.name, bytes);
      fs::remove(file);
      fs::create_symlink(elsewhere + "/" + c.name, file);
      break;
    case Plant::kFifo:
      fs::remove(file);
      ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
      break;
    case Plant::kCopyPutBack:
      write_bytes(file, bytes);
      break;
    case Plant::kOtherOwner:
      if (chown(file.c_str(), geteuid() + 1, gid_t(-1)) != 0) fs::remove(file);
      break;
  }
}

TEST(CliRuns, ASecondRunKeepsTheFilesThatHoldItsBytesAndReplacesTheOthers) {
  TempDir work, elsewhere;
  fs::copy_file(sample_path(), work.file("DATA.0"));
  const std::string out = work.file("out"), flag = work.file("paused");
  const std::vector<std::string> args = {"extract", "--jobs", "1", "--set",
                                         "items",   "--out",  out, work.file("DATA.0")};
  const auto first = orvalis(args);
  ASSERT_EQ(first.status, 0) << first.err;
  const auto written = testing::files_below(out);
  std::map<std::string, struct stat> was;
  // Each first-run file is held open, so that a file made in the place of one
  // removed cannot be given its inode number.
  std::vector<HeldFile> held;
  for (const RerunCase& c : kRerunCases) {
    const std::string file = out + "/items/" + c.name;
    was[c.name] = status_of(file);
    held.emplace_back(file);
    ASSERT_TRUE(held.back().open()) << file;
    if (!c.during) plant(c, file, written.at(std::string("items/") + c.name), elsewhere.path());
    if (c.plant == Plant::kCopyPutBack) fs::remove(file);
  }
  // Times of a file kept must differ from the first run's on a coarse clock too.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  const pid_t pid = start(args, "ITEM_01.BMP:" + flag);
  ASSERT_TRUE(paused(flag));
  for (const RerunCase& c : kRerunCases)
    if (c.during)
      plant(c, out + "/items/" + c.name, written.at(std::string("items/") + c.name),
            elsewhere.path());
  fs::remove(flag);
  const int status = wait_for(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  EXPECT_EQ(temps_below(out), 0);
  for (const RerunCase& c : kRerunCases) {
    SCOPED_TRACE(c.name);
    const struct stat now = status_of(out + "/items/" + c.name);
    EXPECT_TRUE(S_ISREG(now.st_mode));
    EXPECT_EQ(now.st_mode & 07777, was[c.name].st_mode & 07777);
    EXPECT_EQ(now.st_ino == was[c.name].st_ino, c.kept);
    EXPECT_FALSE(same_time(now.st_mtim, was[c.name].st_mtim));
    if (c.plant == Plant::kHardLinked) {
      EXPECT_EQ(now.st_nlink, 2u);
    }
  }
  // (Not read while a FIFO may stand there.)
  if (!HasFailure()) {
    EXPECT_TRUE(testing::files_below(out) == written);
  }
  // What the links pointed at is left alone.
  EXPECT_EQ(testing::read_file(elsewhere.file("ITEM_06.BMP")), written.at("items/ITEM_06.BMP"));
  EXPECT_EQ(testing::read_file(elsewhere.file("ITEM_10.BMP")), written.at("items/ITEM_10.BMP"));

  // Without a pause the messages are the first run's, byte for byte.
  const auto third = orvalis(args);
  EXPECT_EQ(third.status, 0);
  EXPECT_EQ(third.out, first.out);
  EXPECT_EQ(third.err, first.err);
}

TEST(CliRuns, PlantedLinksAreReplacedNeverWrittenThrough) {
  TempDir work, outside;
  fs::copy_file(sample_path(), work.file("DATA.0"));
  const std::string out = work.file("out");
  fs::create_directories(out + "/portraits");
  const Bytes precious = {'k', 'e', 'e', 'p'};
  write_bytes(outside.file("precious"), precious);
  write_bytes(outside.file("old-manifest"), precious);
  write_bytes(outside.file("old-face"), precious);
  // A link where the manifest goes, one where a picture goes, and links at
  // every temporary name a run of a given process id could once be told by.
  fs::create_symlink(outside.file("old-manifest"), out + "/m.json");
  fs::create_symlink(outside.file("old-face"), out + "/portraits/FACE_000.BMP");
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char byte;
    close(go[1]);
    if (read(go[0], &byte, 1) != 1) _exit(126);
    const std::string manifest = out + "/m.json", data = work.file("DATA.0");
    execl(ORVALIS_CLI_BIN, ORVALIS_CLI_BIN, "extract", "-q", "--jobs", "1", "--set", "portraits",
          "--out", out.c_str(), "--manifest", manifest.c_str(), data.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(go[0]);
  const std::string id = std::to_string(pid);
  fs::create_symlink(outside.file("precious"), out + "/.m.json." + id + "-0.part");
  for (int serial = 0; serial < 4; ++serial)
    fs::create_symlink(outside.file("precious"), out + "/portraits/.FACE_000.BMP." + id + "-0-" +
                                                     std::to_string(serial) + ".part");
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  EXPECT_EQ(wait_for(pid), 0);
  for (const char* name : {"precious", "old-manifest", "old-face"})
    EXPECT_EQ(testing::read_file(outside.file(name)), precious) << name;
  EXPECT_FALSE(fs::is_symlink(out + "/m.json"));
  EXPECT_EQ(testing::read_file(out + "/m.json").at(0), '{');
  EXPECT_FALSE(fs::is_symlink(out + "/portraits/FACE_000.BMP"));
  EXPECT_EQ(testing::read_file(out + "/portraits/FACE_000.BMP").size(), 3382u);
}

TEST(CliRuns, ASetFolderThatIsALinkIsFollowed) {
  // A user may keep one set on another disk: the link is the folder.
  TempDir work, elsewhere;
  fs::copy_file(sample_path(), work.file("DATA.0"));
  fs::create_directories(work.file("out"));
  fs::create_directory_symlink(elsewhere.path(), work.file("out/portraits"));
  const auto r = orvalis(
      {"extract", "-q", "--set", "portraits", "--out", work.file("out"), work.file("DATA.0")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(work.file("out/portraits")));
  EXPECT_EQ(testing::list_dir(elsewhere.path()).size(), 140u);
}

TEST(CliRuns, AnInterruptedRunLeavesNoTemporaryOrPartialFile) {
  // Interrupted while the manifest, then the gallery page, is written: each
  // is there under its temporary name only, and goes with the run.
  for (const char* moment : {"manifest.json", "index.html"}) {
    SCOPED_TRACE(moment);
    TempDir work;
    fs::copy_file(sample_path(), work.file("DATA.0"));
    const std::string out = work.file("out"), flag = work.file("paused");
    const pid_t pid =
        start({"extract", "--jobs", "1", "--set", "portraits,items", "--gallery", "--out", out,
               "--manifest", out + "/manifest.json", work.file("DATA.0")},
              std::string(moment) + ":" + flag);
    ASSERT_TRUE(paused(flag));
    EXPECT_EQ(temps_below(out), 1);
    kill(pid, SIGINT);
    const int status = wait_for(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(temps_below(out), 0);
    EXPECT_FALSE(testing::file_exists(out + "/" + moment));
    EXPECT_EQ(testing::list_dir(out + "/portraits").size(), 140u);
    EXPECT_EQ(testing::list_dir(out + "/items").size(), 25u);
    EXPECT_EQ(testing::read_file(out + "/portraits/FACE_139.BMP").size(), 3382u);
  }
}

TEST(CliRuns, ALaterRunRemovesTheTemporaryFilesOfAKilledRunOnly) {
  TempDir work;
  fs::copy_file(sample_path(), work.file("DATA.0"));
  fs::create_directory(work.file("docs"));
  const std::string out = work.file("out"), flag = work.file("paused");
  std::vector<std::string> args = {"extract", "--jobs", "2", "--set",
                                   "items",   "--out",  out, work.file("DATA.0")};
  ASSERT_EQ(orvalis(args).status, 0);
  // Over earlier files that differ (here cut to a byte), a run writes under
  // temporary names and renames at the end of the set; killed before that,
  // they stay.
  for (const auto& e : fs::directory_iterator(out + "/items")) write_bytes(e.path(), Bytes{1});
  const pid_t pid = start(args, "items:" + flag);
  ASSERT_TRUE(paused(flag));
  kill(pid, SIGKILL);
  wait_for(pid);
  const std::vector<std::string> left = testing::temps_in(out + "/items");
  ASSERT_EQ(left.size(), 25u);
  for (const std::string& name : left) testing::wait_until_unlocked(out + "/items/" + name);
  // One of them held as a live run holds its own, here as one in another
  // PID namespace (a container sharing the folder) would: its process id
  // is no process here, yet the file is that run's.
  const int held = open((out + "/items/" + left[0]).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // One in the manifest's folder, which may be any folder of the user's.
  fs::copy_file(out + "/items/" + left[1], work.file("docs/" + left[1]));
  // Names of other forms, or of this form without its check: not this tool's.
  const std::vector<std::string> others = {
      ".ITEM_01.BMP.1-0123456789abcdef.part",
      ".ITEM_01.BMP." + std::to_string(getpid()) + "-0123456789abcdef.part",
      ".ITEM_01.BMP.part",
      "ITEM_01.BMP.99999999-0123456789abcdef.part",
      ".thesis.odt.99999999-0123456789abcdef.part",
  };
  for (const std::string& name : others) write_bytes(out + "/items/" + name, Bytes{1});

  args.insert(args.end() - 1, {"--manifest", work.file("docs/m.json")});
  const auto later = orvalis(args);
  close(held);
  EXPECT_EQ(later.status, 0) << later.err;
  // Said first; the progress lines follow.
  EXPECT_EQ(later.err.find("orvalis: removed 24 temporary files of runs that ended before "
                           "finishing from " +
                           out + "/items\n" + out + "/items/ITEM_01.BMP\n"),
            0u)
      << later.err;
  EXPECT_EQ(testing::temps_in(out + "/items"), std::vector<std::string>{left[0]});
  EXPECT_TRUE(testing::file_exists(work.file("docs/" + left[1])));
  for (const std::string& name : others)
    EXPECT_TRUE(testing::file_exists(out + "/items/" + name)) << name;
}

TEST(CliRuns, ARunOnACutArchiveRemovesNoFileOfAnotherRun) {
  // Run A, on a copy cut inside the eleventh event picture, names ten event
  // pictures and pauses before it learns that the set is cut; run B, on the
  // whole archive, then writes all 169 into the same folder, replacing A's
  // ten. A, resumed, skips the set: the ten names are B's files now and stay.
  TempDir work;
  fs::copy_file(sample_path(), work.file("full.0"));
  const Bytes sample = testing::read_file(sample_path());
  const auto listed = orvalis({"list", "--json", "--set", "events", work.file("full.0")});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const size_t at = listed.out.find("\"pixels_offset\"", listed.out.find("EV011.BMP"));
  const size_t cut = std::stoul(listed.out.substr(listed.out.find(':', at) + 1));
  write_bytes(work.file("cut.0"), Bytes(sample.begin(), sample.begin() + long(cut)));
  const std::string out = work.file("out"), flag = work.file("paused");

  const pid_t a = start({"extract", "-q", "--force", "--jobs", "1", "--set", "events", "--out", out,
                         work.file("cut.0")},
                        "events:" + flag);
  ASSERT_TRUE(paused(flag));
  EXPECT_EQ(testing::list_dir(out + "/events").size(), 10u);
  const auto b = orvalis({"extract", "-q", "--set", "events", "--out", out, work.file("full.0")});
  EXPECT_EQ(b.status, 0) << b.err;
  const auto written = testing::files_below(out);
  fs::remove(flag);
  const int status = wait_for(a);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(testing::files_below(out).size(), 169u);
  EXPECT_TRUE(testing::files_below(out) == written);
}

}  // namespace
}  // namespace orvalis
#endif
