// The command-line tool where the kernel refuses the quicker ways of naming a
// file written without a name: from its descriptor (kernels before 6.10
// refuse that without privilege), or at all (then temporary names are used).
// The refusals are made in the run's process by a seccomp filter. Only in
// builds with the command-line tool, on x86-64 Linux.
#ifdef ORVALIS_CLI_BIN
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__) && defined(__x86_64__)
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/sample_drive.h"
#include "tests/support/test_support.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::TempDir;

#if defined(__linux__) && defined(__x86_64__) && defined(AT_EMPTY_PATH)

// Makes linkat fail with `error`: only when called with AT_EMPTY_PATH, or
// always. false when the filter cannot be installed.
bool refuse_linkat(int error, bool only_from_descriptor) {
  const unsigned flags_low = offsetof(struct seccomp_data, args[4]);
  const unsigned deny = SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA);
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_linkat, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flags_low),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, only_from_descriptor ? AT_EMPTY_PATH : ~0u, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, deny),
      BPF_STMT(BPF_RET | BPF_K, only_from_descriptor ? SECCOMP_RET_ALLOW : deny),
  };
  const sock_fprog fprog = {static_cast<unsigned short>(program.size()), program.data()};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) == 0;
}

// Runs `orvalis extract` into out under the filter; its wait status, or -1
// when the filter could not be installed.
int extract_refusing(const std::string& out, int error, bool only_from_descriptor) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!refuse_linkat(error, only_from_descriptor)) _exit(99);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    const std::string data = testing::sample_drive().file("DATA.0");
    execl(ORVALIS_CLI_BIN, ORVALIS_CLI_BIN, "extract", "-q", "--jobs", "3", "--set",
          "portraits,items,titles", "--out", out.c_str(), data.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 99 ? -1 : status;
}

TEST(FileNaming, EveryWayOfNamingAFileWritesTheSameFiles) {
  TempDir work;
  const std::string data = testing::sample_drive().file("DATA.0");
  const auto plain = testing::run({ORVALIS_CLI_BIN, "extract", "-q", "--jobs", "3", "--set",
                                   "portraits,items,titles", "--out", work.file("plain"), data},
                                  "", "/");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::map<std::string, Bytes> expected = testing::files_below(work.file("plain"));
  ASSERT_EQ(expected.size(), 140u + 25u + 26u);
  struct Case {
    const char* what;
    int error;
    bool only_from_descriptor;
  };
  const Case cases[] = {
      // As kernels before 6.10 answer a process without privilege: the /proc path serves.
      {"from the descriptor refused", ENOENT, true},
      // No unnamed file can be named: temporary names serve.
      {"every naming of an unnamed file refused", EPERM, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = work.file(c.what);
    const int status = extract_refusing(out, c.error, c.only_from_descriptor);
    if (status == -1) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(testing::files_below(out), expected);
  }
}

#endif

}  // namespace
}  // namespace orvalis
#endif
