// The POSIX side of io/: every system call its portable parts need.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/statfs.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "io/file_system.h"
#include "io/files.h"
#include "io/interrupts.h"
#include "io/pending_file.h"
#include "io/sweep.h"
#include "io/system.h"
#include "io/temp_name.h"

namespace orvalis::io {

namespace system {

const char kSeparators[] = "/";

long process_id() {
  return long(::getpid());
}

// Straight from getrandom on Linux, else from /dev/urandom: setting up a
// std::random_device asks the processor what it offers, which is slow under
// a hypervisor, and would be asked again for every file.
void random_bytes(uint8_t* out, size_t n) {
  size_t got = 0;
#ifdef __linux__
  while (got < n) {
    const ssize_t r = ::getrandom(out + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // no such call (a kernel before 3.17): the device
    got += size_t(r);
  }
#endif
  if (got < n) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    while (fd >= 0 && got < n) {
      const ssize_t r = ::read(fd, out + got, n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += size_t(r);
    }
    if (fd >= 0) ::close(fd);
  }
  // Neither: the names stay unique all the same (O_EXCL draws again), only
  // guessable.
  static std::atomic<uint64_t> counter{0};
  uint64_t mix = (uint64_t(::getpid()) << 32) ^ uint64_t(::time(nullptr)) ^ (counter++ << 16);
  for (; got < n; ++got, mix >>= 8) out[got] = uint8_t(mix);
}

bool remove_file(const std::string& path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

[[noreturn]] void end_by(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

void nap() {
  ::usleep(5000);
}

long write_some(int fd, const uint8_t* data, size_t size) {
  return long(::write(fd, data, size));
}

long write_some_at(int fd, const uint8_t* data, size_t size, uint64_t at) {
  return long(::pwrite(fd, data, size, off_t(at)));
}

}  // namespace system

// ---- the signals ---------------------------------------------------------

namespace {

// SIGUSR2 only wakes the waiting thread when the guard ends.
constexpr int kWakeSignal = SIGUSR2;

struct Catcher {
  std::thread watcher;
  std::atomic<bool> ending{false};
  sigset_t caught;  // the signals that end a run, but those inherited as ignored
};
Catcher* catcher = nullptr;

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    sigaddset(&set, sig);
  }
  return set;
}

}  // namespace

InterruptGuard::InterruptGuard() {
  catcher = new Catcher;
  catcher->caught = ending_signals();
  sigset_t waited = catcher->caught;
  sigaddset(&waited, kWakeSignal);
  pthread_sigmask(SIG_BLOCK, &waited, nullptr);
  Catcher* c = catcher;
  c->watcher = std::thread([c, waited] {
    for (;;) {
      int sig = 0;
      if (sigwait(&waited, &sig) != 0) continue;
      if (sig != kWakeSignal) {
        // Every name goes at once here: a file open elsewhere can be removed.
        remove_entered_temps(sig);
        system::end_by(sig);
      }
      if (c->ending) return;  // a stray SIGUSR2 before the end is passed over
    }
  });
}

InterruptGuard::~InterruptGuard() {
  catcher->ending = true;
  pthread_kill(catcher->watcher.native_handle(), kWakeSignal);
  catcher->watcher.join();
  sigset_t waited = catcher->caught;
  sigaddset(&waited, kWakeSignal);
  pthread_sigmask(SIG_UNBLOCK, &waited, nullptr);
  delete catcher;
  catcher = nullptr;
}

// ---- files ---------------------------------------------------------------

bool special_entry_at(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  return !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
}

namespace {

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.device = uint64_t(st.st_dev);
  s.inode = uint64_t(st.st_ino);
  s.seconds = int64_t(st.st_mtim.tv_sec);
  s.nanoseconds = long(st.st_mtim.tv_nsec);
  return s;
}

bool same_stamp(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.seconds == b.seconds &&
         a.nanoseconds == b.nanoseconds;
}

}  // namespace

bool remove_if_stamped(const std::string& path, const FileStamp& stamp) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !same_stamp(stamp_of(st), stamp)) return false;
  return ::unlink(path.c_str()) == 0;
}

FileSystem file_system_of(int fd) {
#ifdef __linux__
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return FileSystem::kOther;
  if (fs.f_type == EXT4_SUPER_MAGIC) return FileSystem::kExt;  // ext2 and ext3 too
  if (fs.f_type == TMPFS_MAGIC) return FileSystem::kTmpfs;
#else
  (void)fd;
#endif
  return FileSystem::kOther;
}

namespace {

// What this system allows, learned once for the process: the kernel's
// answers do not change while it runs.
#if defined(__linux__) && defined(O_TMPFILE) && defined(AT_EMPTY_PATH)
#define ORVALIS_UNNAMED_FILES 1
// Naming a file without a name straight from its descriptor was refused
// (kernels before 6.10 refuse it without privilege): /proc serves.
std::atomic<bool> descriptor_refused{false};
// Naming one at all was refused: files are written under temporary names.
std::atomic<bool> unnamed_refused{false};

// Files without a name are named from their descriptor, else through
// /proc/self/fd; without /proc they are not used.
bool unnamed_usable() {
  static const bool proc = ::access("/proc/self/fd", X_OK) == 0;
  return proc && !unnamed_refused;
}

// Names the file without a name open at fd `name`, where nothing stands
// yet: from the descriptor itself, else through its /proc path, which costs
// a lookup of four names more. -1 with errno set; EEXIST: the name is taken.
int link_unnamed(int fd, const std::string& name) {
  const auto link_proc_path = [fd, &name] {
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
  };
  if (!descriptor_refused) {
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return -1;
    // Refused (ENOENT for want of privilege), or refused for a reason of its
    // own that the /proc path meets too: it says which.
    if (link_proc_path() != 0) return -1;
    descriptor_refused = true;
    return 0;
  }
  return link_proc_path();
}

// Errors of naming a file without a name that say the system does not allow
// it at all.
bool naming_refused(int e) {
  return e == EPERM || e == EACCES || e == EXDEV || e == EINVAL || e == EOPNOTSUPP;
}
#endif

// Takes the lock that tells the sweep of every run that the file is live.
// false when the file lost its name meanwhile (a sweep removed it before the
// lock was taken): it is then made again. A file system without locks
// keeps the file unlocked, which the sweep leaves alone too.
bool hold_lock(int fd, bool has_name) {
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) return true;
  if (!has_name) return true;
  struct stat st;
  return ::fstat(fd, &st) != 0 || st.st_nlink > 0;
}

// Whether swapping names beats a rename over the older file there: on ext4
// a rename over an existing file starts writing the new file's data out, a
// swap does not; on tmpfs the swap's extra removal makes it the slower.
// Asked once a device.
bool swap_pays(int fd) {
  static std::mutex lock;
  static std::unordered_map<dev_t, bool> known;
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  std::lock_guard<std::mutex> hold(lock);
  const auto found = known.find(st.st_dev);
  if (found != known.end()) return found->second;
  return known[st.st_dev] = file_system_of(fd) == FileSystem::kExt;
}

// Puts the file at temp in the place of what stands at path, in one step.
// refuse_special: not over an entry that no file may replace (errno EEXIST).
// swap: by swapping the two names and removing the older file, now at temp;
// a folder at path is swapped back and refused, as rename refuses it. false
// with errno set; temp may still name a file then.
bool put_in_place(const std::string& temp, const std::string& path, bool refuse_special,
                  bool swap) {
  if (refuse_special) {
#ifdef __linux__
    // Mostly nothing stands at path yet: the name is then taken in one call,
    // with no look at it first. EINVAL: a file system that cannot say.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
      return true;
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) return false;
#endif
    if (special_entry_at(path)) {
      errno = EEXIST;
      return false;
    }
  }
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

bool PendingFile::create(const std::string& target, bool unnamed, bool read_write) {
  discard();
  target_ = target;
#ifdef ORVALIS_UNNAMED_FILES
  if (unnamed && unnamed_usable()) {
    fd_ = ::open(folder_of(target).c_str(),
                 O_TMPFILE | (read_write ? O_RDWR : O_WRONLY) | O_CLOEXEC, 0666);
    if (fd_ >= 0) return true;
    // Without such files in the kernel (EISDIR) or the file system, a named
    // file serves; any other failure is the folder's.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  }
#else
  (void)unnamed;
#endif
  return create_named(read_write);
}

bool PendingFile::create_named(bool read_write) {
  const int access = read_write ? O_RDWR : O_WRONLY;
  entry_ = enter_temp(temp_, [&](std::string& name) {
    for (;;) {
      name = temp_name_beside(target_);
      fd_ = ::open(name.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd_ < 0) {
        if (errno == EEXIST) continue;  // a name that is taken is drawn again
        return false;
      }
      if (hold_lock(fd_, true)) return true;
      ::close(fd_);
      fd_ = -1;
    }
  });
  if (entry_ < 0) temp_.clear();
  return entry_ >= 0;
}

bool PendingFile::write(const Pieces& pieces) {
  const auto piece = [&pieces](size_t i) { return pieces.at(pieces.context, i); };
  if (pieces.count == 1) return write_all(fd_, piece(0).data, piece(0).size);
  constexpr size_t kBatch = 256;  // pieces a write; the system takes up to 1024
  iovec batch[kBatch];
  size_t next = 0, done = 0;  // the first piece not all written, and its bytes written
  for (;;) {
    while (next < pieces.count && done == piece(next).size) ++next, done = 0;
    if (next == pieces.count) return true;
    size_t n = 0;
    for (size_t i = next; i < pieces.count && n < kBatch; ++i, ++n) {
      const Piece p = piece(i);
      const size_t skip = i == next ? done : 0;
      batch[n] = {const_cast<uint8_t*>(p.data) + skip, p.size - skip};
    }
    const ssize_t written = ::writev(fd_, batch, int(n));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      return false;
    }
    for (size_t left = size_t(written); left > 0;) {
      const size_t rest = piece(next).size - done;
      const size_t step = left < rest ? left : rest;
      done += step;
      left -= step;
      if (done == piece(next).size) ++next, done = 0;
    }
  }
}

bool PendingFile::stamp(FileStamp& out) const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return false;
  out = stamp_of(st);
  return true;
}

bool PendingFile::close_checked() {
  // Written data reaches some file systems only when the last descriptor
  // closes: a failure there is a failure of the file.
  const int fd = fd_;
  fd_ = -1;
  return ::close(fd) == 0;
}

PendingFile::Link PendingFile::link_new() {
  if (temp_.empty()) {
#ifdef ORVALIS_UNNAMED_FILES
    if (link_unnamed(fd_, target_) == 0) {
      if (close_checked()) return Link::kNamed;
      const int saved = errno;
      ::unlink(target_.c_str());
      errno = saved;
      return Link::kFailed;
    }
    const int saved = errno;
    if (saved == EEXIST) return Link::kTaken;
    if (naming_refused(saved)) unnamed_refused = true;
    discard();
    errno = saved;
    return naming_refused(saved) ? Link::kRefused : Link::kFailed;
#else
    errno = EINVAL;
    return Link::kFailed;
#endif
  }
  if (::link(temp_.c_str(), target_.c_str()) == 0) {
    forget_temp(entry_, temp_, [this] { return ::unlink(temp_.c_str()) == 0; });
    temp_.clear();
    if (close_checked()) return Link::kNamed;
    const int saved = errno;
    ::unlink(target_.c_str());
    errno = saved;
    return Link::kFailed;
  }
  if (errno == EEXIST) return Link::kTaken;
  // A file system without hard links: a rename, unless the name is taken.
  if (::access(target_.c_str(), F_OK) == 0) return Link::kTaken;
  return replace({false, false, false}) ? Link::kNamed : Link::kFailed;
}

PendingFile::Link PendingFile::name_beside() {
  if (!temp_.empty()) return Link::kTaken;
#ifdef ORVALIS_UNNAMED_FILES
  // Locked before it has a name, so that no sweep ever sees it unlocked.
  hold_lock(fd_, false);
  entry_ = enter_temp(temp_, [this](std::string& name) {
    for (;;) {  // a link is made only where nothing stands
      name = temp_name_beside(target_);
      if (link_unnamed(fd_, name) == 0) return true;
      if (errno != EEXIST) return false;
    }
  });
  if (entry_ >= 0) return Link::kTaken;
  const int saved = errno;
  temp_.clear();
  discard();
  errno = saved;
  if (naming_refused(saved)) {
    unnamed_refused = true;
    return Link::kRefused;
  }
#else
  errno = EINVAL;
#endif
  return Link::kFailed;
}

bool PendingFile::replace(const Replace& how) {
  if (temp_.empty() && name_beside() != Link::kTaken) return false;
  if (how.keep_mode) {
    struct stat st;
    if (::lstat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      ::fchmod(fd_, st.st_mode & 07777);
  }
  const bool swap = how.swap && swap_pays(fd_);
  errno = 0;
  bool ok = forget_temp(entry_, temp_, [&] {
    if (put_in_place(temp_, target_, how.refuse_special, swap)) return true;
    const int saved = errno;
    ::unlink(temp_.c_str());
    errno = saved;
    return false;
  });
  int saved = errno != 0 ? errno : EINTR;
  temp_.clear();
  entry_ = -1;
  if (!close_checked() && ok) {
    saved = errno;
    ::unlink(target_.c_str());
    ok = false;
  }
  errno = saved;
  return ok;
}

void PendingFile::discard() {
  const int saved = errno;
  // The name goes first, while the lock still holds.
  if (!temp_.empty()) forget_temp(entry_, temp_, [this] { return ::unlink(temp_.c_str()) == 0; });
  temp_.clear();
  entry_ = -1;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  errno = saved;
}

// ---- plain file calls ----------------------------------------------------

namespace {

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kRegular;
  if (S_ISDIR(mode)) return EntryKind::kFolder;
  if (S_ISLNK(mode)) return EntryKind::kLink;
  if (S_ISFIFO(mode)) return EntryKind::kFifo;
  if (S_ISBLK(mode)) return EntryKind::kBlockDevice;
  if (S_ISCHR(mode)) return EntryKind::kCharDevice;
  if (S_ISSOCK(mode)) return EntryKind::kSocket;
  return EntryKind::kOther;
}

EntryInfo info_of(const struct stat& st) {
  EntryInfo info;
  info.kind = kind_of(st.st_mode);
  info.device = uint64_t(st.st_dev);
  info.inode = uint64_t(st.st_ino);
  info.size = st.st_size > 0 ? uint64_t(st.st_size) : 0;
  info.seconds = int64_t(st.st_mtim.tv_sec);
  info.nanoseconds = long(st.st_mtim.tv_nsec);
  return info;
}

}  // namespace

bool entry_at(const std::string& path, bool follow, EntryInfo& out) {
  struct stat st;
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return false;
  out = info_of(st);
  return true;
}

bool entry_of(int fd, EntryInfo& out) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  out = info_of(st);
  return true;
}

int open_for_reading(const std::string& path, bool no_wait) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (no_wait ? O_NONBLOCK | O_NOCTTY : 0));
}

void close_file(int fd) {
  ::close(fd);
}

std::FILE* open_stdio(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

size_t read_at(int fd, uint8_t* dest, size_t size, uint64_t at) {
  size_t done = 0;
  while (done < size) {
    // pread takes a signed offset: nothing lies past the largest.
    const uint64_t from = at + done;
    if (from > uint64_t(INT64_MAX) || from < at) break;
    const uint64_t most = uint64_t(INT64_MAX) - from;
    const size_t piece = size - done < most ? size - done : size_t(most);
    if (piece == 0) break;
    const ssize_t n = ::pread(fd, dest + done, piece, off_t(from));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end of the file, or a read error
    done += size_t(n);
  }
  return done;
}

// copy_file_range shares blocks where the file system can; between two file
// systems, which it refuses on older kernels, sendfile moves the pages (it
// writes where the target's offset stands).
long copy_in_kernel(int from, int to, uint64_t at, size_t size) {
#ifdef __linux__
  for (;;) {
    loff_t in = loff_t(at), out = loff_t(at);
    const ssize_t n = ::copy_file_range(from, &in, to, &out, size, 0);
    if (n >= 0) return long(n);
    if (errno != EINTR) break;
  }
  if (::lseek(to, off_t(at), SEEK_SET) != off_t(at)) return -1;
  for (;;) {
    off_t in = off_t(at);
    const ssize_t n = ::sendfile(to, from, &in, size);
    if (n >= 0 || errno != EINTR) return long(n);
  }
#else
  (void)from, (void)to, (void)at, (void)size;
  errno = ENOSYS;
  return -1;
#endif
}

uint8_t* map_file(int fd, uint64_t size, bool writable) {
  if (size == 0 || size > uint64_t(SIZE_MAX)) return nullptr;
  void* p = ::mmap(nullptr, size_t(size), writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                   fd, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

void unmap_file(uint8_t* view, uint64_t size) {
  if (view != nullptr) ::munmap(view, size_t(size));
}

bool list_folder(const std::string& folder, std::vector<FolderEntry>& out) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
      continue;
    out.push_back({e->d_name, e->d_type == DT_REG || e->d_type == DT_UNKNOWN});
  }
  ::closedir(dir);
  return true;
}

bool remove_empty_folder(const std::string& folder) {
  return ::rmdir(folder.c_str()) == 0;
}

int probe_new_entry(const std::string& dir, bool folder) {
  const std::string name = joined(dir, ".orvalis-probe-XXXXXX");
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  if (folder) {
    if (::mkdtemp(buffer.data()) == nullptr) return errno;
    ::rmdir(buffer.data());
    return 0;
  }
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(buffer.data());
  return 0;
}

// ---- the sweep -----------------------------------------------------------

int remove_stale_temps(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    long pid = 0;
    if (!parse_temp_name(e->d_name, pid)) continue;
    // Never through a link, never blocking on a FIFO.
    const int fd =
        ::openat(::dirfd(dir), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    // Its maker holds the lock while it stands; where none can be taken
    // (a file system without locks), it stays.
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(::dirfd(dir), e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino &&
        ::unlinkat(::dirfd(dir), e->d_name, 0) == 0)
      ++removed;
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

}  // namespace orvalis::io
