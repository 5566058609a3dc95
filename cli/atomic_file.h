#pragma once
// Files written whole or not at all, on image/whole_file.h: the bytes go to a
// temporary file in the same folder (".NAME.PID-RANDOM.part", created only
// where nothing stands, never through a link), which is then renamed over
// NAME, replacing a file or a link there. When SIGINT, SIGTERM or SIGHUP
// arrives, the temporary files that exist are removed before the process ends
// by that signal, so an interrupted run leaves complete files only; a run
// killed outright (SIGKILL) leaves them for remove_stale_temps.
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/whole_file.h"

namespace orvalis::cli {

// While it lives: those signals are blocked in the calling thread (and so in
// every thread it starts afterwards) and a thread of its own waits for them.
// slots: how many threads write at once; each passes its own slot number
// below. One per run. Its end stops the waiting thread and unblocks the
// signals again, so that the process ends with no thread left behind.
//
// pause: for tests only, "NAME:FLAG" (see pause_point), or empty.
class SignalGuard {
 public:
  explicit SignalGuard(int slots, const std::string& pause = "");
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;
};

// The watch that registers slot's temporary files with the guard; null
// without a guard (nothing is then removed on a signal).
TempWatch* temp_watch(int slot);

// Writes size bytes to path through a temporary file. false with `error` set
// (the system's words) when anything fails; the temporary file is gone then.
bool write_file_atomically(int slot, const std::string& path, const uint8_t* data, size_t size,
                           std::string& error);

// A picture written in two moves: its bytes first go to a file without a name
// in the folder of its path (O_TMPFILE; nothing of it outlives the process),
// or where the file system has none to a temporary name; the file then takes
// its name only if no file has that name yet. A file that would replace
// another keeps a temporary name, so that the caller decides when (and
// whether) it replaces the old one.
struct StagedFile {
  int fd = -1;       // the unnamed file, open, until it is named
  std::string temp;  // its temporary name, when it has one
  int slot = 0;
  dev_t device = 0;  // which file it is, wherever it is named: so that a
  ino_t inode = 0;   // file another run put under the same name is told apart
  // Its modification time once written: another run that keeps this very
  // file, because it holds the bytes that run would write, gives it a time of
  // its own, so that the file is then told apart as that run's too.
  struct timespec modified = {};
  // Nothing was staged: the file at the path already holds these bytes and
  // stays as it is. Replacing it then does nothing, and it is never removed
  // as this run's own.
  bool kept = false;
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
// taken: path is known to name something already (a listing of its folder
// said so): the staged file goes straight to a temporary name, kTaken.
Named name_staged(StagedFile& staged, const std::string& path, std::string& error,
                  bool taken = false);

// Renames the staged file over path (nothing to do for a kept one). false
// with `error`; nothing is left then.
bool replace_with_staged(StagedFile& staged, const std::string& path, std::string& error);

// Removes a staged file that will not be used.
void drop_staged(StagedFile& staged);

// Removes path only while it is still the staged file once named there (the
// same device, inode and modification time): another run may have put its
// own file under that name since, or kept this one as its own. Answers
// whether it removed it.
bool remove_if_still_ours(const std::string& path, const StagedFile& staged);

// Removes from folder the temporary files (of the form above) of processes
// that no longer exist: runs killed before they could clean up. Answers how
// many it removed.
int remove_stale_temps(const std::string& folder);

// For tests only, so that a signal or a second run can be sent at a chosen
// moment: when the guard's pause request names `name`, creates its flag file
// and waits until the test removes it. Called where a temporary file for a
// file of that name is written (on the writer's thread, holding no lock),
// where a picture of that name is about to be written over what its folder
// held when the run read it (on the writer's thread, holding no lock) and
// where the step of the set of that name is about to be settled.
void pause_point(const std::string& name);
// The pause request a test makes: ORVALIS_TEST_PAUSE="NAME:FLAG", or empty.
std::string pause_request();

}  // namespace orvalis::cli
