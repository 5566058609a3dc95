// The tools among the ways users start them and the file systems they write
// to: signals inherited as ignored (nohup, a script's background job) stay
// ignored by all three tools; inject's NEW on a file system without files
// without a name (vfat, exFAT), killed outright, is swept by the next inject,
// and made in the pictures folder, is no file of it;
// a NEW that names a FIFO or a device is refused, and a NEW replaced keeps
// its permissions. Only in builds with the command-line tool.
#ifdef ORVALIS_CLI_BIN
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "io/temp_name.h"
#include "tests/support/refuse_call.h"
#include "tests/support/sample_drive.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_support.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string& sample_path() {
  static const std::string path = testing::sample_drive().file("DATA.0");
  return path;
}

struct Start {
  std::vector<std::string> argv;
  std::string cwd = "/";
  std::string pause;        // "NAME:FLAG" for the run's pause point, or empty
  int ignored = 0;          // a signal the run inherits as ignored, or 0
  bool no_unnamed = false;  // as on a file system without files without a name
  std::string input = "";   // a file for standard input, or /dev/null
  std::string errors = "";  // a file for standard error, or /dev/null
};

// Starts the run in a child, its output thrown away.
pid_t start(const Start& s) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (s.no_unnamed && !testing::refuse_unnamed_files()) _exit(125);
  if (s.ignored != 0) signal(s.ignored, SIG_IGN);
  if (!s.pause.empty()) setenv("ORVALIS_TEST_PAUSE", s.pause.c_str(), 1);
  const int in = open(s.input.empty() ? "/dev/null" : s.input.c_str(), O_RDONLY);
  const int null = open("/dev/null", O_WRONLY);
  const int err = s.errors.empty() ? null : open(s.errors.c_str(), O_WRONLY | O_CREAT, 0644);
  if (in < 0 || null < 0 || err < 0 || chdir(s.cwd.c_str()) != 0) _exit(126);
  dup2(in, 0);
  dup2(null, 1);
  dup2(err, 2);
  std::vector<char*> argv;
  for (const std::string& a : s.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Waits until the paused run has made its flag file, or has ended (false).
bool paused(pid_t pid, const std::string& flag) {
  for (;;) {
    if (testing::file_exists(flag)) return true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int wait_for(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Each tool, started with one of the signals that end a run inherited as
// ignored and sent that signal while it stands paused in the middle of its
// work, goes on to the end as if nothing had come: status 0 (the dialogue's
// own at the end of its answers), every file written.
TEST(FileSafety, ASignalInheritedAsIgnoredStaysIgnored) {
  TempDir work;
  const std::string flag = work.file("paused");
  {
    const auto r = testing::run({ORVALIS_CLI_BIN, "extract", "-q", "--set", "items", "--out",
                                 work.file("pics"), sample_path()},
                                "", "/");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::ofstream(work.file("answers")) << "q\n2\n";
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::string pause;  // NAME of the pause point
    std::string made;   // a file the whole run leaves in the run's folder
  };
  std::vector<Case> cases = {
      {"extract",
       {ORVALIS_CLI_BIN, "extract", "--set", "items", "--out", "out", sample_path()},
       "items",
       "out/items/ITEM_25.BMP"},
      {"inject",
       {ORVALIS_CLI_BIN, "inject", "--pictures", work.file("pics"), "--out", "NEW.0",
        sample_path()},
       "NEW.0",
       "NEW.0"},
  };
  if (testing::drive_mapping_available())
    cases.push_back({"the interactive tool",
                     testing::extract_tool_command(testing::sample_drive().path()), "FACE_002.BMP",
                     "FACE_139.BMP"});
  for (const Case& c : cases)
    for (const int sig : {SIGHUP, SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(c.what) + ", signal " + std::to_string(sig));
      TempDir here;
      Start s{c.argv, here.path(), c.pause + ":" + flag, sig};
      s.input = work.file("answers");
      const pid_t pid = start(s);
      ASSERT_TRUE(paused(pid, flag));
      kill(pid, sig);
      fs::remove(flag);
      const int status = wait_for(pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_TRUE(testing::file_exists(here.file(c.made)));
      EXPECT_EQ(testing::temps_in(here.path()), std::vector<std::string>{});
    }
}

// Where NEW's folder has no files without a name, NEW is made under a
// temporary name; killed outright (SIGKILL) while it stands there, the run
// leaves it, and the next inject into that folder removes it and says so.
TEST(FileSafety, TheNextInjectRemovesTheNewOfAKilledOne) {
  TempDir work;
  const std::string flag = work.file("paused");
  const std::vector<std::string> inject = {
      ORVALIS_CLI_BIN, "inject", "--pictures", work.file("pics"), "--out", "NEW.0", sample_path()};
  const auto r = testing::run({ORVALIS_CLI_BIN, "extract", "-q", "--set", "items", "--out",
                               work.file("pics"), sample_path()},
                              "", "/");
  ASSERT_EQ(r.status, 0) << r.err;
  fs::create_directory(work.file("out"));
  Start s{inject, work.file("out"), "NEW.0:" + flag};
  s.no_unnamed = true;
  const pid_t pid = start(s);
  if (!paused(pid, flag)) {
    const int status = wait_for(pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 125) GTEST_SKIP() << "no seccomp filter here";
    FAIL() << "ended before its pause: " << status;
  }
  const std::vector<std::string> left = testing::temps_in(work.file("out"));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(".NEW.0.", 0), 0u) << left[0];
  kill(pid, SIGKILL);
  wait_for(pid);
  fs::remove(flag);
  EXPECT_EQ(testing::temps_in(work.file("out")), left);
  testing::wait_until_unlocked(work.file("out/" + left[0]));

  const auto later = testing::run(inject, "", work.file("out"));
  EXPECT_EQ(later.status, 0) << later.err;
  EXPECT_EQ(later.err,
            "orvalis: removed 1 temporary file of runs that ended before finishing "
            "from .\n");
  EXPECT_EQ(testing::list_dir(work.file("out")), std::vector<std::string>{"NEW.0"});
}

// NEW made in the pictures folder itself or in a set's folder, on a file
// system without files without a name: its copy, under a temporary name
// there while the folder is listed, is neither a picture nor a file to warn
// about, and nothing else is left.
TEST(FileSafety, NewInThePicturesFolderIsNoFileOfIt) {
  for (const std::string at : {"NEW.0", "items/NEW.0"}) {
    SCOPED_TRACE(at);
    TempDir work;
    const auto r = testing::run({ORVALIS_CLI_BIN, "extract", "-q", "--set", "items", "--out",
                                 work.file("pics"), sample_path()},
                                "", "/");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> before = testing::list_dir(work.file("pics/items"));
    Start s;
    s.argv = {ORVALIS_CLI_BIN, "inject", "-q",         "--pictures",
              "pics",          "--out",  "pics/" + at, sample_path()};
    s.cwd = work.path();
    s.no_unnamed = true;
    s.errors = work.file("errors");
    const int status = wait_for(start(s));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 125) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const testing::Bytes errors = testing::read_file(work.file("errors"));
    EXPECT_EQ(std::string(errors.begin(), errors.end()), "");
    std::vector<std::string> after = before;
    after.push_back("NEW.0");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(testing::list_dir(work.file(at == "NEW.0" ? "pics" : "pics/items")),
              at == "NEW.0" ? (std::vector<std::string>{"NEW.0", "items"}) : after);
    EXPECT_EQ(testing::read_file(work.file("pics/" + at)), testing::read_file(sample_path()));
  }
}

// NEW naming a FIFO or a device is refused before any work, and the entry
// stays as it was (a device is never written through, a FIFO never blocks
// the run); NEW naming a file replaces it with the file's permissions.
TEST(FileSafety, NewNamingAFifoOrADeviceIsRefusedAndAFileKeepsItsMode) {
  TempDir work;
  const auto r = testing::run({ORVALIS_CLI_BIN, "extract", "-q", "--set", "items", "--out",
                               work.file("pics"), sample_path()},
                              "", "/");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(mkfifo(work.file("fifo").c_str(), 0644), 0);
  struct Case {
    std::string name, kind;
  };
  std::vector<Case> cases = {{"fifo", "a FIFO"}};
  // A device of its own, like /dev/null, where the tests may make one.
  if (mknod(work.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
    cases.push_back({"null", "a device"});
  for (const Case& c : cases)
    for (const bool dry_run : {false, true}) {
      SCOPED_TRACE(c.name + (dry_run ? ", --dry-run" : ""));
      std::vector<std::string> argv = {ORVALIS_CLI_BIN, "inject", "--pictures",
                                       "pics",          "--out",  c.name};
      if (dry_run) argv.push_back("--dry-run");
      argv.push_back(sample_path());
      const auto refused = testing::run(argv, "", work.path());
      EXPECT_EQ(refused.status, 2);
      EXPECT_EQ(refused.err, "orvalis: --out: " + c.name + " is " + c.kind +
                                 ", not a file; name the new file\n");
      struct stat st;
      ASSERT_EQ(lstat(work.file(c.name).c_str(), &st), 0);
      EXPECT_EQ(S_ISFIFO(st.st_mode), c.name == "fifo");
      EXPECT_EQ(S_ISCHR(st.st_mode), c.name == "null");
    }

  for (const mode_t mode : {0600, 0640, 0604}) {
    SCOPED_TRACE(mode);
    std::ofstream(work.file("NEW.0")) << "older";
    ASSERT_EQ(chmod(work.file("NEW.0").c_str(), mode), 0);
    const auto made = testing::run(
        {ORVALIS_CLI_BIN, "inject", "--pictures", "pics", "--out", "NEW.0", sample_path()}, "",
        work.path());
    EXPECT_EQ(made.status, 0) << made.err;
    struct stat st;
    ASSERT_EQ(stat(work.file("NEW.0").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(uint64_t(st.st_size), uint64_t(fs::file_size(sample_path())));
  }
}

}  // namespace
}  // namespace orvalis
#endif
