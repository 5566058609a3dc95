#include "cli/atomic_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace orvalis::cli {

namespace {

// A writer's temporary file. The slot's lock is held while the file is
// created and while it is renamed or removed, so the signal thread either sees
// it live (and removes it) or the file does not exist yet or any more.
struct Slot {
  std::mutex lock;
  bool live = false;
  std::string temp;
};

std::unique_ptr<Slot[]> slots;
int slot_count = 0;
bool stopping = false;  // set by the signal thread while it holds every slot's lock

// SIGUSR2 only wakes the waiting thread when the guard ends.
constexpr int kWakeSignal = SIGUSR2;
std::thread watcher;
std::atomic<bool> ending{false};

sigset_t guarded_signals(bool with_wake) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  if (with_wake) sigaddset(&set, kWakeSignal);
  return set;
}

[[noreturn]] void on_signal(int signal_number) {
  for (int i = 0; i < slot_count; ++i) {
    slots[size_t(i)].lock.lock();  // kept: no writer may start another file
    if (slots[size_t(i)].live) ::unlink(slots[size_t(i)].temp.c_str());
    slots[size_t(i)].live = false;
    stopping = true;
  }
  // End the way the signal would have ended us, so the caller sees it.
  ::signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);
}

std::string temp_name_for(const std::string& path, int slot) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(slot) + ".part";
}

bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

SignalGuard::SignalGuard(int count) {
  slot_count = count < 1 ? 1 : count;
  slots.reset(new Slot[size_t(slot_count)]);
  const sigset_t set = guarded_signals(true);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  ending = false;
  watcher = std::thread([] {
    const sigset_t wanted = guarded_signals(true);
    for (;;) {
      int signal_number = 0;
      if (sigwait(&wanted, &signal_number) != 0) continue;
      if (signal_number != kWakeSignal) on_signal(signal_number);
      if (ending) return;  // a stray SIGUSR2 before the end is passed over
    }
  });
}

SignalGuard::~SignalGuard() {
  ending = true;
  pthread_kill(watcher.native_handle(), kWakeSignal);
  watcher.join();
  const sigset_t set = guarded_signals(false);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool write_file_atomically(int slot_number, const std::string& path, const uint8_t* data,
                           size_t size, std::string& error) {
  // Without a SignalGuard (a single write from a test, say) slot 0 of a
  // private table serves.
  static Slot unguarded;
  Slot& slot = slots && slot_number >= 0 && slot_number < slot_count ? slots[size_t(slot_number)]
                                                                     : unguarded;
  int fd = -1;
  {
    std::lock_guard<std::mutex> hold(slot.lock);
    if (stopping) {
      error = "interrupted";
      return false;
    }
    slot.temp = temp_name_for(path, slot_number);
    fd = ::open(slot.temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = std::strerror(errno);
      return false;
    }
    slot.live = true;
  }
  bool ok = write_all(fd, data, size);
  int saved_errno = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved_errno = errno;
  }
  std::lock_guard<std::mutex> hold(slot.lock);
  if (ok && ::rename(slot.temp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved_errno = errno;
  }
  if (!ok) {
    ::unlink(slot.temp.c_str());
    error = std::strerror(saved_errno);
  }
  slot.live = false;
  return ok;
}

}  // namespace orvalis::cli
