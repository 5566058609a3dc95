#pragma once
// What the portable parts of io/ ask of the system, answered by one file per
// system (system_posix.cpp, system_windows.cpp), which also holds the
// system's side of pending_file.h, interrupts.h, file_system.h and sweep.h.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvalis::io::system {

// The characters that end a folder in a path.
extern const char kSeparators[];

long process_id();

// n bytes from the system's random source.
void random_bytes(uint8_t* out, size_t n);

// Removes the file path names (for the registry of temporary files, on a
// signal's thread). false when it could not (on Windows: a file still open).
bool remove_file(const std::string& path);

// Ends the process as the signal sig ends it when nothing catches it.
[[noreturn]] void end_by(int sig);

// Sleeps a few milliseconds (the test pause's wait).
void nap();

// One write of up to size bytes to fd: how many it took, or -1 with errno set.
long write_some(int fd, const uint8_t* data, size_t size);
// The same at byte `at` of the file, wherever its offset stands.
long write_some_at(int fd, const uint8_t* data, size_t size, uint64_t at);

// Writes all size bytes through write_once(data, size, done), which writes
// some of them (done: how many are written so far) and answers as
// write_some, going on after an interruption. false with errno set (EIO for
// a write that took nothing).
template <typename WriteOnce>
bool write_whole(const uint8_t* data, size_t size, WriteOnce&& write_once) {
  for (size_t done = 0; done < size;) {
    const long n = write_once(data + done, size - done, done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

}  // namespace orvalis::io::system
