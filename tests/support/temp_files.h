#pragma once
// A run's temporary files and the locks it holds on them, seen from a test.
// Not on Windows.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "io/temp_name.h"
#include "tests/support/test_support.h"

namespace orvalis::testing {

// Waits until nothing holds the lock on the file at path: the kernel lets go
// of the files of a process killed outright a moment after it is reaped.
inline void wait_until_unlocked(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::close(fd);
}

// The temporary names in dir (not below it), sorted.
inline std::vector<std::string> temps_in(const std::string& dir) {
  std::vector<std::string> names;
  long pid = 0;
  for (const std::string& name : list_dir(dir))
    if (io::parse_temp_name(name, pid)) names.push_back(name);
  return names;
}

}  // namespace orvalis::testing
