#include "cli/atomic_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace orvalis::cli {

namespace {

// A writer's temporary file. The slot's lock is held while the file is
// created and while it is renamed or removed, so the signal thread either sees
// it live (and removes it) or the file does not exist yet or any more.
// Staged files with a temporary name are kept in their slot until they are
// renamed or removed, under the same lock.
struct Slot {
  std::mutex lock;
  bool live = false;
  std::string temp;
  std::unordered_set<std::string> staged;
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
    for (const std::string& temp : slots[size_t(i)].staged) ::unlink(temp.c_str());
    slots[size_t(i)].staged.clear();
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

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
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

// Without a SignalGuard (a single write from a test, say) slot 0 of a
// private table serves.
Slot& slot_for(int slot_number) {
  static Slot unguarded;
  return slots && slot_number >= 0 && slot_number < slot_count ? slots[size_t(slot_number)]
                                                               : unguarded;
}

bool write_file_atomically(int slot_number, const std::string& path, const uint8_t* data,
                           size_t size, std::string& error) {
  Slot& slot = slot_for(slot_number);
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

namespace {

// Files without a name are given one through /proc/self/fd, which needs no
// privilege (linkat with AT_EMPTY_PATH would); without /proc they are not used.
std::atomic<bool> unnamed_refused{false};  // naming one through /proc was refused

bool unnamed_files_usable() {
#ifdef O_TMPFILE
  static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
  return usable && !unnamed_refused;
#else
  return false;
#endif
}

std::atomic<uint64_t> staged_serial{0};

// Gives the staged file a temporary name of its own slot, registered there so
// that a signal removes it. `link_from`: the unnamed file's /proc path, or
// null to create an empty file open for writing.
bool take_temp_name(StagedFile& staged, const std::string& path, const char* link_from,
                    std::string& error) {
  Slot& slot = slot_for(staged.slot);
  std::lock_guard<std::mutex> hold(slot.lock);
  if (stopping) {
    error = "interrupted";
    return false;
  }
  const std::string temp = temp_name_for(path, staged.slot);
  const std::string name =
      temp.substr(0, temp.size() - 5) + "-" + std::to_string(staged_serial++) + ".part";
  if (link_from != nullptr) {
    if (::linkat(AT_FDCWD, link_from, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      error = std::strerror(errno);
      return false;
    }
  } else {
    staged.fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (staged.fd < 0) {
      error = std::strerror(errno);
      return false;
    }
  }
  slot.staged.insert(name);
  staged.temp = name;
  return true;
}

void forget_temp(StagedFile& staged, bool remove) {
  Slot& slot = slot_for(staged.slot);
  std::lock_guard<std::mutex> hold(slot.lock);
  if (remove) ::unlink(staged.temp.c_str());
  slot.staged.erase(staged.temp);
  staged.temp.clear();
}

void close_staged(StagedFile& staged) {
  if (staged.fd >= 0) ::close(staged.fd);
  staged.fd = -1;
}

}  // namespace

bool stage_file(int slot, const std::string& path, const uint8_t* data, size_t size,
                StagedFile& staged, std::string& error) {
  staged = StagedFile{};
  staged.slot = slot;
#ifdef O_TMPFILE
  if (unnamed_files_usable()) {
    staged.fd = ::open(folder_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // Without support in the kernel or the file system, a named file serves.
    if (staged.fd < 0 && errno != EOPNOTSUPP && errno != EISDIR) {
      error = std::strerror(errno);
      return false;
    }
  }
#endif
  if (staged.fd < 0 && !take_temp_name(staged, path, nullptr, error)) return false;
  bool ok = write_all(staged.fd, data, size);
  int saved_errno = errno;
  if (!staged.temp.empty()) {
    // A named file is closed now; an unnamed one stays open until it is named.
    if (::close(staged.fd) != 0 && ok) {
      ok = false;
      saved_errno = errno;
    }
    staged.fd = -1;
  }
  if (!ok) {
    error = std::strerror(saved_errno);
    drop_staged(staged);
  }
  return ok;
}

Named name_staged(StagedFile& staged, const std::string& path, std::string& error) {
  if (staged.fd >= 0) {
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", staged.fd);
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      // Written data reaches the file system when the last descriptor closes;
      // a failure there is a failure of the file.
      if (::close(staged.fd) != 0) {
        error = std::strerror(errno);
        staged.fd = -1;
        ::unlink(path.c_str());
        return Named::kFailed;
      }
      staged.fd = -1;
      return Named::kCreated;
    }
    const int saved_errno = errno;
    if (saved_errno == EPERM || saved_errno == EACCES || saved_errno == EXDEV ||
        saved_errno == EINVAL || saved_errno == EOPNOTSUPP) {
      // The system does not let a file without a name be named so: from now
      // on files are written under temporary names.
      unnamed_refused = true;
      close_staged(staged);
      return Named::kAgain;
    }
    const bool taken = saved_errno == EEXIST && take_temp_name(staged, path, proc, error);
    close_staged(staged);
    if (!taken && saved_errno != EEXIST) error = std::strerror(saved_errno);
    return taken ? Named::kTaken : Named::kFailed;
  }
  if (::link(staged.temp.c_str(), path.c_str()) == 0) {
    forget_temp(staged, true);
    return Named::kCreated;
  }
  if (errno == EEXIST) return Named::kTaken;
  // A file system without hard links: rename, unless the name is taken.
  if (::access(path.c_str(), F_OK) == 0) return Named::kTaken;
  if (!replace_with_staged(staged, path, error)) return Named::kFailed;
  return Named::kCreated;
}

bool replace_with_staged(StagedFile& staged, const std::string& path, std::string& error) {
  Slot& slot = slot_for(staged.slot);
  std::lock_guard<std::mutex> hold(slot.lock);
  if (stopping) {
    error = "interrupted";
    return false;
  }
  const bool ok = ::rename(staged.temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    error = std::strerror(errno);
    ::unlink(staged.temp.c_str());
  }
  slot.staged.erase(staged.temp);
  staged.temp.clear();
  return ok;
}

void drop_staged(StagedFile& staged) {
  close_staged(staged);
  if (!staged.temp.empty()) forget_temp(staged, true);
}

}  // namespace orvalis::cli
