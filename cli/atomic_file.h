#pragma once
// Files written whole or not at all: the bytes go to a temporary name in the
// same folder (".NAME.PID-SLOT.part"), which is then renamed over NAME. When
// SIGINT, SIGTERM or SIGHUP arrives, the temporary files still being written
// are removed before the process ends by that signal, so an interrupted run
// leaves complete files only.
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvalis::cli {

// While it lives: those signals are blocked in the calling thread (and so in
// every thread it starts afterwards) and a thread of its own waits for them.
// slots: how many threads write at once; each passes its own slot number
// below. One per run. Its end stops the waiting thread and unblocks the
// signals again, so that the process ends with no thread left behind.
class SignalGuard {
 public:
  explicit SignalGuard(int slots);
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
};

// Writes size bytes to path through a temporary file. false with `error` set
// (the system's words) when anything fails; the temporary file is gone then.
bool write_file_atomically(int slot, const std::string& path, const uint8_t* data, size_t size,
                           std::string& error);

}  // namespace orvalis::cli
