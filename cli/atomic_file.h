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

// A picture written in two moves: its bytes first go to a file without a name
// in the folder of its path (O_TMPFILE; nothing of it outlives the process),
// or where the file system has none to ".NAME.PID-SLOT-N.part"; the file then
// takes its name only if no file has that name yet. A file that would replace
// another keeps a temporary name, so that the caller decides when (and
// whether) it replaces the old one.
struct StagedFile {
  int fd = -1;       // the unnamed file, open, until it is named
  std::string temp;  // its temporary name, when it has one
  int slot = 0;
};

// Writes the bytes. false with `error` when they cannot be written; nothing
// is left then.
bool stage_file(int slot, const std::string& path, const uint8_t* data, size_t size,
                StagedFile& staged, std::string& error);

enum class Named { kCreated, kTaken, kFailed, kAgain };
// kCreated: the file now is path. kTaken: path names a file already; the
// staged file has a temporary name, for replace_with_staged or drop_staged.
// kFailed, with `error`: nothing is left. kAgain: the system refused to name
// a file without a name; nothing is left, and stage_file now writes under a
// temporary name: stage the bytes again.
Named name_staged(StagedFile& staged, const std::string& path, std::string& error);

// Renames the staged file over path. false with `error`; nothing is left then.
bool replace_with_staged(StagedFile& staged, const std::string& path, std::string& error);

// Removes a staged file that will not be used.
void drop_staged(StagedFile& staged);

}  // namespace orvalis::cli
