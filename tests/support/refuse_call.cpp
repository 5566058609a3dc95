/*
 * Installs a seccomp filter that answers one system call with a chosen error when an argument has
 * a given bit, and lets other calls through. The refusal of unnamed files is that filter set on
 * the flags of openat. A filter cannot be taken off again, so it belongs in a process that ends
 * with the test.
 */
#include "tests/support/refuse_call.h"

#if defined(__linux__) && defined(__x86_64__)
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>
#endif

namespace orvalis::testing {

#if defined(__linux__) && defined(__x86_64__)
bool refuse_call(int nr, int arg, unsigned bits, int error) {
  // Each jump ends with the instructions to skip when true and when false: 1, 0 steps over the
  // return that allows another architecture or call. The argument load takes 32 bits, the low half
  // on x86-64.
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(nr), 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
               unsigned(offsetof(struct seccomp_data, args) + sizeof(uint64_t) * unsigned(arg))),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, bits, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (unsigned(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog fprog = {static_cast<unsigned short>(program.size()), program.data()};
  // Without no_new_privs first, the kernel refuses a filter from an unprivileged process.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &fprog) == 0;
}

bool refuse_unnamed_files() {
#ifdef O_TMPFILE
  // O_TMPFILE contains the O_DIRECTORY bit; left in, it would make plain folder opens fail too.
  return refuse_call(SYS_openat, 2, O_TMPFILE & ~O_DIRECTORY, EOPNOTSUPP);
#else
  return false;
#endif
}
#else
bool refuse_call(int, int, unsigned, int) {
  return false;
}

bool refuse_unnamed_files() {
  return false;
}
#endif

}  // namespace orvalis::testing
