#pragma once
// The one registry of what an interrupt must remove: every temporary name a
// pending file (pending_file.h) stands under is entered here while it exists.
// When SIGINT, SIGTERM or SIGHUP (Ctrl-C on Windows) ends the process, every
// name entered is removed first, then the process ends by that signal, so
// that an interrupted run leaves whole files only. Files without a name go
// with the process by themselves. A signal the process inherited as ignored
// (under nohup, or SIGINT in a script's background job) stays ignored.
//
// Process-wide, and why: a signal is sent to the process, not to a run, so
// the thread that takes it must reach every writer's temporary files from
// one place, and so must the writers that enter them.
#include <functional>
#include <string>

namespace orvalis::io {

// Catches those signals while it lives: one per process, made in main before
// any other thread starts (on POSIX the signals are then blocked in every
// thread, and a thread of its own waits for them). Without one, nothing
// catches them: the names are entered all the same, for nothing.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
};

// For pending files. Runs `make`, which creates a file and sets `temp` to its
// name, and enters the name. Answers where it is entered (for forget_temp),
// or -1, with nothing made, when `make` failed or the process is being
// interrupted (errno EINTR).
int enter_temp(std::string& temp, const std::function<bool(std::string&)>& make);

// Runs `finish`, which renames or removes the file `temp` (entered at
// `entry`), and forgets the name. Answers what `finish` answered; false with
// errno EINTR, without running it, when the process is being interrupted.
bool forget_temp(int entry, const std::string& temp, const std::function<bool()>& finish);

// For the system's side: removes every name entered and stops further
// entries. true when all are gone; false where a file could not be removed
// while open (Windows), which its writer then removes at its next step (see
// forget_temp) before the process ends by `sig`.
bool remove_entered_temps(int sig);

}  // namespace orvalis::io
