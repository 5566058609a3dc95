// Files written whole or not at all: temporary names nobody can guess, a
// picture's name that never shows a partial file, links at a picture's name
// replaced and not written through, FIFOs refused without blocking; the
// interactive tool end to end on a folder with both planted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#if defined(__linux__) && defined(__x86_64__)
#include <sys/syscall.h>
#endif

#include "console/bmp_out_sink.h"
#include "io/pending_file.h"
#include "io/temp_name.h"
#include "tests/support/refuse_call.h"
#include "tests/support/test_support.h"
#include "tools/builder/portrait_blocks.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(WholeFile, TemporaryNamesAreFreshAndTellTheirProcess) {
  const std::string a = io::temp_name_beside("out/FACE_000.BMP");
  const std::string b = io::temp_name_beside("out/FACE_000.BMP");
  EXPECT_NE(a, b);
  ASSERT_EQ(a.rfind("out/.FACE_000.BMP.", 0), 0u) << a;
  const std::string ours = a.substr(4);  // ".FACE_000.BMP.PID-RANDOM.part"
  long pid = 0;
  ASSERT_TRUE(io::parse_temp_name(ours, pid)) << a;
#ifndef _WIN32
  EXPECT_EQ(pid, long(::getpid()));
#endif
  EXPECT_EQ(io::name_of(a), "FACE_000.BMP");
  // The same name with one thing changed.
  const size_t dash = ours.rfind('-'), end = ours.size() - 5;
  const auto with = [&ours](size_t at, size_t length, const std::string& instead) {
    return std::string(ours).replace(at, length, instead);
  };
  const char last = ours[end - 1];
  struct Case {
    std::string name;
    bool ours;
  };
  const Case cases[] = {
      {ours, true},
      {io::temp_name_beside("index.html"), true},
      {ours.substr(1), false},                                        // not hidden
      {with(end - 1, 1, last == '0' ? "1" : "0"), false},             // its check fails
      {with(dash + 1, 1, ours[dash + 1] == '0' ? "1" : "0"), false},  // so does a drawn digit
      {with(1, 8, "FACE_001"), false},                                // and another name
      {with(dash + 1, 1, ""), false},                                 // 15 digits
      {with(dash + 1, 1, "g"), false},                                // not hexadecimal
      {with(end, 5, ".tmp"), false},
      // A user's file that merely has the form: it carries no check.
      {".thesis.odt.99999999-0123456789abcdef.part", false},
      {"..123-0123456789abcdef.part", false},
      {".FACE_000.BMP.1234567890-0123456789abcdef.part", false},
  };
  for (const Case& c : cases) EXPECT_EQ(io::parse_temp_name(c.name, pid), c.ours) << c.name;
}

// A 24-bit picture of 288 x 136 in one colour: 117558 bytes as a file.
struct Event {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(864 * 136, 0x5A);
  Result write(const std::string& path) const {
    return bmp_write_file(path.c_str(), nullptr, pixels.data(), 288, 136, 24);
  }
};
constexpr size_t kEventFileBytes = 117558;

#ifndef _WIN32
TEST(WholeFile, ALinkAtThePictureIsReplacedNotWrittenThrough) {
  TempDir dir, outside;
  const std::string target = outside.file("precious");
  std::ofstream(target) << "keep me";
  fs::create_symlink(target, dir.file("EV001.BMP"));
  ASSERT_EQ(Event().write(dir.file("EV001.BMP")), kOk);
  EXPECT_FALSE(fs::is_symlink(dir.file("EV001.BMP")));
  EXPECT_EQ(testing::read_file(dir.file("EV001.BMP")).size(), kEventFileBytes);
  EXPECT_EQ(testing::read_file(target), (testing::Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
  EXPECT_EQ(testing::list_dir(dir.path()), std::vector<std::string>{"EV001.BMP"});
}

TEST(WholeFile, AFifoOrAFolderAtThePictureIsRefusedAtOnce) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("EV001.BMP").c_str(), 0666), 0);
  fs::create_directory(dir.file("EV002.BMP"));
  // In a child with an alarm: opening the FIFO for writing would wait for a
  // reader forever.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(10);
    const Event event;
    _exit(event.write(dir.file("EV001.BMP")) == kWriteFailed &&
                  event.write(dir.file("EV002.BMP")) == kWriteFailed
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  struct stat st;
  ASSERT_EQ(::lstat(dir.file("EV001.BMP").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(testing::list_dir(dir.path()), (std::vector<std::string>{"EV001.BMP", "EV002.BMP"}));
}

TEST(WholeFile, ThePictureNameNeverShowsAPartialFile) {
  // A child writes the same picture over and over; stopped at 40 moments,
  // the name shows no file yet or a whole one, never part of one.
  TempDir dir;
  const std::string path = dir.file("EV001.BMP");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const Event event;
    for (;;) event.write(path);
  }
  int partial = 0;
  for (int round = 0; round < 40; ++round) {
    usleep(useconds_t(1000 + 700 * (round % 7)));
    kill(child, SIGSTOP);
    waitpid(child, nullptr, WUNTRACED);
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (!ec && size != kEventFileBytes) ++partial;
    kill(child, SIGCONT);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(partial, 0);
}

// The interactive tool on portraits, into a folder where a link to a file
// outside stands at FACE_000.BMP and a FIFO at FACE_005.BMP.
TEST(WholeFile, TheInteractiveToolReplacesLinksAndRefusesAFifo) {
  if (!testing::drive_mapping_available())
    GTEST_SKIP() << "cannot make a private mount namespace (unshare) to map the drive";
  TempDir drive, out, outside;
  builder::ArchiveBuilder archive;
  builder::add_sample_portraits(archive);
  archive.write(drive.file("DATA.0"));
  const std::string target = outside.file("precious");
  std::ofstream(target) << "keep me";
  fs::create_symlink(target, out.file("FACE_000.BMP"));
  ASSERT_EQ(::mkfifo(out.file("FACE_005.BMP").c_str(), 0666), 0);

  const auto r = testing::run_extract_tool("q\n2\n", out.path(), drive.path());
  const std::string tail = "done > FACE_004.BMP\n" +
                           testing::cp932("Error!  ファイルの書き込みに失敗しました。in bmp_out\n");
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(testing::read_file(target), (testing::Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
  EXPECT_FALSE(fs::is_symlink(out.file("FACE_000.BMP")));
  EXPECT_EQ(testing::read_file(out.file("FACE_000.BMP")).size(), 3382u);
  EXPECT_EQ(testing::list_dir(out.path()),
            (std::vector<std::string>{"FACE_000.BMP", "FACE_001.BMP", "FACE_002.BMP",
                                      "FACE_003.BMP", "FACE_004.BMP", "FACE_005.BMP"}));
}

#if defined(__linux__) && defined(__x86_64__) && defined(O_TMPFILE)
// A picture's file written where nothing stands and over a file, in a child
// under each refusal the system may make: a file without a name named from
// its descriptor (refused by kernels before 6.10 without privilege), through
// /proc as well, or no such file at all. Every way gives the same files and
// leaves nothing else.
TEST(WholeFile, EveryWayOfNamingThePictureWritesTheSameFile) {
  struct Case {
    const char* what;
    int nr, arg;
    unsigned bits;
    int error;
  };
  const Case cases[] = {
      {"as it comes", -1, 0, 0, 0},
      {"from the descriptor refused", SYS_linkat, 4, AT_EMPTY_PATH, ENOENT},
      {"every link refused", SYS_linkat, 4, ~0u, EPERM},
      {"no file without a name", SYS_openat, 2, O_TMPFILE & ~O_DIRECTORY, EOPNOTSUPP},
  };
  const std::vector<uint8_t> head = {'H', 'E', 'A', 'D'}, body(5000, 7);
  // Made in one piece: g++ -O3 sees a false bound in growing a copy of head.
  std::vector<uint8_t> whole(head.size() + body.size());
  std::copy(body.begin(), body.end(), std::copy(head.begin(), head.end(), whole.begin()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    { std::ofstream(dir.file("OLD.BMP")) << "older"; }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.nr >= 0 && !testing::refuse_call(c.nr, c.arg, c.bits, c.error)) _exit(125);
      const io::Piece pieces[2] = {{head.data(), head.size()}, {body.data(), body.size()}};
      const io::Pieces both = {
          2, [](const void* p, size_t i) { return static_cast<const io::Piece*>(p)[i]; }, pieces};
      for (const char* name : {"NEW.BMP", "OLD.BMP"})
        if (!io::write_file(dir.file(name), both, true, {})) _exit(1);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 125) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(testing::list_dir(dir.path()), (std::vector<std::string>{"NEW.BMP", "OLD.BMP"}));
    for (const char* name : {"NEW.BMP", "OLD.BMP"})
      EXPECT_EQ(testing::read_file(dir.file(name)), whole) << name;
  }
}

// The interactive tool on portraits, interrupted while FACE_002.BMP is
// whole but not yet named (a pause point only this test asks for): written
// without a name, nothing of it stands; where the system offers no file
// without a name, it stands under its temporary name, which goes with the
// run. Either way the run ends by the signal with the two files before it.
TEST(WholeFile, TheInteractiveToolInterruptedLeavesNoTemporaryFile) {
  if (!testing::drive_mapping_available())
    GTEST_SKIP() << "cannot make a private mount namespace (unshare) to map the drive";
  TempDir drive, out, work;
  builder::ArchiveBuilder archive;
  builder::add_sample_portraits(archive);
  archive.write(drive.file("DATA.0"));
  std::ofstream(work.file("input")) << "q\n2\n";
  const std::string flag = work.file("paused");
  const std::vector<std::string> command = testing::extract_tool_command(drive.path());
  for (const bool unnamed_refused : {false, true}) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::to_string(sig) + (unnamed_refused ? ", no files without a name" : ""));
      for (const auto& e : fs::directory_iterator(out.path())) fs::remove(e.path());
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        if (unnamed_refused && !testing::refuse_unnamed_files()) _exit(125);
        setenv("ORVALIS_TEST_PAUSE", ("FACE_002.BMP:" + flag).c_str(), 1);
        const int in = open(work.file("input").c_str(), O_RDONLY);
        const int null = open("/dev/null", O_WRONLY);
        if (in < 0 || null < 0 || chdir(out.path().c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(null, 1);
        std::vector<char*> argv;
        for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
      }
      bool paused = false;
      for (int i = 0; i < 3000 && !(paused = testing::file_exists(flag)); ++i) usleep(10000);
      ASSERT_TRUE(paused);
      const std::vector<std::string> names = testing::list_dir(out.path());
      ASSERT_EQ(names.size(), unnamed_refused ? 3u : 2u);
      long pid = 0;
      if (unnamed_refused) {
        EXPECT_TRUE(io::parse_temp_name(names[0], pid)) << names[0];
      }
      kill(child, sig);
      int status = 0;
      waitpid(child, &status, 0);
      fs::remove(flag);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
      EXPECT_EQ(testing::list_dir(out.path()),
                (std::vector<std::string>{"FACE_000.BMP", "FACE_001.BMP"}));
      for (const char* name : {"FACE_000.BMP", "FACE_001.BMP"})
        EXPECT_EQ(testing::read_file(out.file(name)).size(), 3382u) << name;
    }
  }
}
#endif
#endif

}  // namespace
}  // namespace orvalis
