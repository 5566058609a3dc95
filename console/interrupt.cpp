#include "console/interrupt.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace orvalis {

namespace {

enum Phase : int {
  kIdle,      // no temporary file
  kChanging,  // one is being made, renamed or removed: the handler waits
  kArmed,     // one stands under the name in temp_path
};

// Process-wide, and why: a signal is sent to the process, not to the writer,
// so its handler reaches the file being written only through state it can see
// from anywhere. Only what a handler may touch: a fixed buffer and lock-free
// atomics (on Windows the handler runs on a thread of its own).
char temp_path[4096];
std::atomic<int> phase{kIdle};
std::atomic<int> pending{0};  // a signal the writer is to act on, or 0
static_assert(std::atomic<int>::is_always_lock_free);

void remove_temp() {
#ifdef _WIN32
  _unlink(temp_path);
#else
  ::unlink(temp_path);
#endif
}

[[noreturn]] void end_by(int sig) {
#ifdef _WIN32
  (void)sig;
  ExitProcess(STATUS_CONTROL_C_EXIT);
#else
  std::signal(sig, SIG_DFL);
  std::raise(sig);
  ::_exit(128 + sig);
#endif
}

extern "C" void on_signal(int sig) {
  pending.store(sig);
  const int now = phase.load();
  if (now == kChanging) return;  // the writer ends the run once the step is done
#ifdef _WIN32
  // An open file cannot be removed here: the writer removes it once closed.
  if (now == kArmed) return;
#else
  if (now == kArmed) remove_temp();
#endif
  end_by(sig);
}

// Called by the writer after each step: acts on a signal that came meanwhile.
void end_if_interrupted() {
  const int sig = pending.load();
  if (sig == 0) return;
  if (phase.load() == kArmed) remove_temp();
  end_by(sig);
}

void sleep_a_little() {
#ifdef _WIN32
  Sleep(5);
#else
  ::usleep(5000);
#endif
}

// The test's pause point: temp is ".NAME.PID-RANDOM.part", or ".NAME." for a
// file without a name.
void pause_if_asked(const std::string& temp) {
  const char* request = std::getenv("ORVALIS_TEST_PAUSE");
  const char* colon = request != nullptr ? std::strchr(request, ':') : nullptr;
  if (colon == nullptr) return;
  const std::string prefix = "." + std::string(request, colon) + ".";
  if (temp.compare(0, prefix.size(), prefix) != 0) return;
  const std::string flag = colon + 1;
  if (std::FILE* f = std::fopen(flag.c_str(), "wb")) std::fclose(f);
  for (std::FILE* f; (f = std::fopen(flag.c_str(), "rb")) != nullptr;) {
    std::fclose(f);
    sleep_a_little();
  }
}

// Each step that makes, renames or removes the file runs as kChanging, so
// that the handler leaves it to finish; the signal is then acted on at the
// writer's next call (once the file is closed, which Windows needs to remove it).
class Watch : public TempWatch {
 public:
  bool made(std::string& temp, const std::function<bool(std::string&)>& make) override {
    phase.store(kChanging);
    end_if_interrupted();
    bool ok = make(temp);
    if (ok && temp.size() >= sizeof temp_path) {  // a name it cannot guard: not made
      std::remove(temp.c_str());
      ok = false;
    }
    if (ok) std::memcpy(temp_path, temp.c_str(), temp.size() + 1);
    phase.store(ok ? kArmed : kIdle);
    if (!ok) end_if_interrupted();
    return ok;
  }
  void written(const std::string& temp) override {
    pause_if_asked(temp);
    end_if_interrupted();
  }
  void written_unnamed(const std::string& path) override {
    const size_t slash = path.find_last_of('/');
    pause_if_asked("." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".");
    end_if_interrupted();
  }
  bool finished(const std::string&, const std::function<bool()>& finish) override {
    end_if_interrupted();
    phase.store(kChanging);
    const bool ok = finish();
    phase.store(kIdle);
    end_if_interrupted();
    return ok;
  }
};

}  // namespace

void remove_temp_on_interrupt() {
#ifdef _WIN32
  std::signal(SIGINT, on_signal);
#else
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // Reset and not deferred, so that raising the signal again in the handler
  // ends the process there and then.
  action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_RESTART;
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
#endif
}

TempWatch& interrupt_watch() {
  static Watch watch;
  return watch;
}

}  // namespace orvalis
