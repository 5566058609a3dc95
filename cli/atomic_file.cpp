#include "cli/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace orvalis::cli {

namespace {

// One writer's temporary files. Its lock is held while one is made and while
// one is renamed or removed, so that the signal thread either sees a file (and
// removes it) or the file does not exist yet or any more.
class Slot : public TempWatch {
 public:
  bool made(std::string& temp, const std::function<bool(std::string&)>& make) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopping_ || !make(temp)) return false;
    temps_.insert(temp);
    return true;
  }
  void written(const std::string& temp) override;
  bool finished(const std::string& temp, const std::function<bool()>& finish) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopping_) return false;
    const bool ok = finish();
    temps_.erase(temp);
    return ok;
  }
  // For the signal thread: removes every file and keeps the lock, so that no
  // writer makes, renames or removes another before the process ends.
  void remove_all() {
    lock_.lock();
    stopping_ = true;
    for (const std::string& temp : temps_) ::unlink(temp.c_str());
    temps_.clear();
  }

 private:
  std::mutex lock_;
  bool stopping_ = false;
  std::unordered_set<std::string> temps_;
};

// Everything the guard of a run holds.
struct Guard {
  std::unique_ptr<Slot[]> slots;
  int count = 0;
  std::thread watcher;
  std::atomic<bool> ending{false};
  // Naming a file without a name through /proc was refused: from then on
  // files are written under temporary names.
  std::atomic<bool> unnamed_refused{false};
  // Naming one straight from its descriptor was refused (see link_unnamed).
  std::atomic<bool> descriptor_refused{false};
  std::string pause_name, pause_flag;  // a test's pause request
  std::atomic<bool> paused{false};
  std::atomic<bool> pausing{false};  // from the pause until its flag is gone
};

// The one piece of process-wide state, and why: a signal is sent to the
// process, not to a run, so the thread that takes it must reach every
// writer's temporary files from one place, and so must the writers that
// register them. Set while the run's SignalGuard lives; nothing else here
// outlives a call.
Guard* guard = nullptr;

// SIGUSR2 only wakes the waiting thread when the guard ends.
constexpr int kWakeSignal = SIGUSR2;

sigset_t guarded_signals(bool with_wake) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  if (with_wake) sigaddset(&set, kWakeSignal);
  return set;
}

[[noreturn]] void on_signal(Guard& g, int signal_number) {
  for (int i = 0; i < g.count; ++i) g.slots[size_t(i)].remove_all();
  // End the way the signal would have ended us, so the caller sees it.
  ::signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal_number);
  ::_exit(128 + signal_number);
}

void Slot::written(const std::string& temp) {
  const size_t slash = temp.find_last_of('/');
  const std::string file = temp.substr(slash == std::string::npos ? 0 : slash + 1);
  // ".NAME.PID-RANDOM.part": the pause request names NAME.
  const size_t dot = file.rfind('.', file.size() - 6);
  if (dot != std::string::npos && dot > 1) pause_point(file.substr(1, dot - 1));
}

// Files without a name are given one straight from their descriptor where
// the kernel lets their opener do so without privilege, else through
// /proc/self/fd (see link_unnamed); without /proc, or without a guard to
// learn that the system refuses it, they are not used.
bool unnamed_files_usable() {
#ifdef O_TMPFILE
  static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
  return usable && guard != nullptr && !guard->unnamed_refused;
#else
  return false;
#endif
}

// Runs make through the slot's watch, or straight without a guard.
bool make_temp(int slot, std::string& temp, const std::function<bool(std::string&)>& make) {
  TempWatch* watch = temp_watch(slot);
  return watch != nullptr ? watch->made(temp, make) : make(temp);
}

bool finish_temp(int slot, const std::string& temp, const std::function<bool()>& finish) {
  TempWatch* watch = temp_watch(slot);
  if (watch == nullptr) return finish();
  if (watch->finished(temp, finish)) return true;
  if (errno == 0) errno = EINTR;
  return false;
}

// Where naming a file from its descriptor is remembered as refused: the
// guard's, for the run.
std::atomic<bool>* refused_flag() {
  return guard != nullptr ? &guard->descriptor_refused : nullptr;
}

// Gives the staged file a temporary name, registered with its slot so that a
// signal removes it. `unnamed`: the staged file is the unnamed one open at
// staged.fd; else an empty file is created, open for writing.
bool take_temp_name(StagedFile& staged, const std::string& path, bool unnamed, std::string& error) {
  errno = 0;
  const bool ok = make_temp(staged.slot, staged.temp, [&](std::string& temp) {
    if (!unnamed) {
      staged.fd = create_temp_beside(path, temp);
      return staged.fd >= 0;
    }
    for (;;) {  // a link is made only where nothing stands
      temp = temp_name_beside(path);
      if (link_unnamed(staged.fd, temp, refused_flag()) == 0) return true;
      if (errno != EEXIST) return false;
    }
  });
  if (!ok) {
    error = errno != 0 ? std::strerror(errno) : "interrupted";
    staged.temp.clear();
  }
  return ok;
}

void forget_temp(StagedFile& staged, bool remove) {
  const std::string temp = staged.temp;
  finish_temp(staged.slot, temp, [&] { return !remove || ::unlink(temp.c_str()) == 0; });
  staged.temp.clear();
}

// Errors of naming a file without a name through /proc that say the system
// does not allow it at all.
bool naming_refused(int e) {
  return e == EPERM || e == EACCES || e == EXDEV || e == EINVAL || e == EOPNOTSUPP;
}

void close_staged(StagedFile& staged) {
  if (staged.fd >= 0) ::close(staged.fd);
  staged.fd = -1;
}

}  // namespace

SignalGuard::SignalGuard(int count, const std::string& pause) {
  guard = new Guard;
  guard->count = count < 1 ? 1 : count;
  guard->slots.reset(new Slot[size_t(guard->count)]);
  const size_t colon = pause.find(':');
  if (colon != std::string::npos) {
    guard->pause_name = pause.substr(0, colon);
    guard->pause_flag = pause.substr(colon + 1);
  }
  const sigset_t set = guarded_signals(true);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  Guard* g = guard;
  g->watcher = std::thread([g] {
    const sigset_t wanted = guarded_signals(true);
    for (;;) {
      int signal_number = 0;
      if (sigwait(&wanted, &signal_number) != 0) continue;
      if (signal_number != kWakeSignal) on_signal(*g, signal_number);
      if (g->ending) return;  // a stray SIGUSR2 before the end is passed over
    }
  });
}

SignalGuard::~SignalGuard() {
  guard->ending = true;
  pthread_kill(guard->watcher.native_handle(), kWakeSignal);
  guard->watcher.join();
  const sigset_t set = guarded_signals(false);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  delete guard;
  guard = nullptr;
}

TempWatch* temp_watch(int slot) {
  if (guard == nullptr) return nullptr;
  return &guard->slots[size_t(slot >= 0 && slot < guard->count ? slot : 0)];
}

bool write_file_atomically(int slot, const std::string& path, const uint8_t* data, size_t size,
                           std::string& error) {
  errno = 0;
  if (write_whole_file(path, data, size, temp_watch(slot))) return true;
  error = std::strerror(errno != 0 ? errno : EINTR);
  return false;
}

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
  if (staged.fd < 0 && !take_temp_name(staged, path, false, error)) return false;
  struct stat st = {};
  bool ok = write_all(staged.fd, data, size) && ::fstat(staged.fd, &st) == 0;
  int saved_errno = errno;
  staged.device = st.st_dev;
  staged.inode = st.st_ino;
  staged.modified = st.st_mtim;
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

Named name_staged(StagedFile& staged, const std::string& path, std::string& error, bool taken) {
  if (staged.fd >= 0) {
    if (!taken && link_unnamed(staged.fd, path, refused_flag()) == 0) {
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
    int saved_errno = taken ? EEXIST : errno;
    const bool named_beside = saved_errno == EEXIST && take_temp_name(staged, path, true, error);
    // Where the name was known to be taken, a refusal shows in naming the
    // file beside it.
    if (!named_beside && taken) saved_errno = errno;
    if (naming_refused(saved_errno)) {
      // The system does not let a file without a name be named so: from now
      // on files are written under temporary names.
      if (guard != nullptr) guard->unnamed_refused = true;
      close_staged(staged);
      return Named::kAgain;
    }
    close_staged(staged);
    if (!named_beside && saved_errno != EEXIST && !taken) error = std::strerror(saved_errno);
    return named_beside ? Named::kTaken : Named::kFailed;
  }
  if (taken) return Named::kTaken;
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

namespace {

// Whether swapping names beats a rename over the older file on the file
// system of that device: on ext4 a rename over an existing file starts
// writing the new file's data out (re-extraction took a sixth longer), a swap
// does not; on tmpfs the swap's extra removal makes it the slower (by a
// twelfth). Asked once a device.
bool swap_pays(dev_t device, const std::string& path) {
  static std::mutex lock;
  static std::unordered_map<dev_t, bool> known;
  std::lock_guard<std::mutex> hold(lock);
  const auto found = known.find(device);
  if (found != known.end()) return found->second;
  struct statfs fs;
  constexpr long kExt4 = 0xEF53;  // ext2, ext3 and ext4 alike
  const bool pays = ::statfs(folder_of(path).c_str(), &fs) == 0 && long(fs.f_type) == kExt4;
  known[device] = pays;
  return pays;
}

// Puts the file at temp in the place of the one at path, at once: by a
// rename, or where that pays by swapping the two names and removing the
// older file, now at temp. A folder at path is swapped back and refused, as
// rename refuses it. Answers false with errno set; temp may still name a
// file then.
bool put_in_place(const std::string& temp, const std::string& path, bool swap) {
#ifdef RENAME_EXCHANGE
  if (swap) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
      if (::unlink(temp.c_str()) == 0) return true;
      const int saved = errno;
      ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
      errno = saved;
      return false;
    }
    // Nothing at path, or no swapping here after all: a plain rename.
    if (errno != ENOENT && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  }
#else
  (void)swap;
#endif
  return ::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

bool replace_with_staged(StagedFile& staged, const std::string& path, std::string& error) {
  if (staged.kept) return true;
  const std::string temp = staged.temp;
  errno = 0;
  const bool ok = finish_temp(staged.slot, temp, [&] {
    if (put_in_place(temp, path, swap_pays(staged.device, path))) return true;
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return false;
  });
  if (!ok) error = std::strerror(errno != 0 ? errno : EINTR);
  staged.temp.clear();
  return ok;
}

void drop_staged(StagedFile& staged) {
  close_staged(staged);
  if (!staged.temp.empty()) forget_temp(staged, true);
}

bool remove_if_still_ours(const std::string& path, const StagedFile& staged) {
  if (staged.kept) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (st.st_dev != staged.device || st.st_ino != staged.inode ||
      st.st_mtim.tv_sec != staged.modified.tv_sec || st.st_mtim.tv_nsec != staged.modified.tv_nsec)
    return false;
  return ::unlink(path.c_str()) == 0;
}

int remove_stale_temps(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    long pid = 0;
    if (!parse_temp_name(e->d_name, pid) || pid == long(::getpid()) || pid <= 0) continue;
    // A process that exists (or that we may not signal) may still be writing.
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    if (::unlinkat(::dirfd(dir), e->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

std::string pause_request() {
  const char* request = std::getenv("ORVALIS_TEST_PAUSE");
  return request != nullptr ? request : "";
}

void pause_point(const std::string& name) {
  if (guard == nullptr || guard->pause_flag.empty()) return;
  if (guard->pause_name == name && !guard->paused.exchange(true)) {
    const int fd = ::open(guard->pause_flag.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    guard->pausing = true;  // once the flag stands, so that no one sees it gone
  } else if (!guard->pausing) {
    return;
  }
  // Every thread that comes to a pause point meanwhile waits too (a decoder
  // writing a picture itself, say), so that the test sees the run stand
  // still where it asked.
  while (::access(guard->pause_flag.c_str(), F_OK) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  guard->pausing = false;
}

}  // namespace orvalis::cli
