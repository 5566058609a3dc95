#pragma once
// What the portable parts of io/ ask of the system, answered by one file per
// system (system_posix.cpp, system_windows.cpp), which also holds the
// system's side of pending_file.h, interrupts.h, file_system.h and sweep.h.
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

}  // namespace orvalis::io::system
