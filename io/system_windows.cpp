// The Windows side of io/: every system call its portable parts need. Files
// are always written under a temporary name (Windows has no file without a
// name), and an open file cannot be removed: a Ctrl-C that comes while one
// is being written leaves it to its writer, which removes it once closed.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <new>
#include <random>
#include <vector>

#include "io/file_system.h"
#include "io/interrupts.h"
#include "io/pending_file.h"
#include "io/sweep.h"
#include "io/system.h"
#include "io/temp_name.h"

namespace orvalis::io {

namespace system {

const char kSeparators[] = "/\\";

long process_id() {
  return long(_getpid());
}

void random_bytes(uint8_t* out, size_t n) {
  std::random_device source;
  for (size_t i = 0; i < n; i += 4) {
    uint32_t word = source();
    for (size_t k = i; k < n && k < i + 4; ++k, word >>= 8) out[k] = uint8_t(word);
  }
}

bool remove_file(const std::string& path) {
  return _unlink(path.c_str()) == 0 || errno == ENOENT;
}

[[noreturn]] void end_by(int) {
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

void nap() {
  Sleep(5);
}

long write_some(int fd, const uint8_t* data, size_t size) {
  return _write(fd, data, unsigned(size < 0x40000000 ? size : 0x40000000));
}

}  // namespace system

// ---- the signals ---------------------------------------------------------

namespace {

// On a thread of its own, as the C runtime runs a Ctrl-C handler.
extern "C" void on_interrupt(int sig) {
  if (remove_entered_temps(sig)) system::end_by(sig);
}

}  // namespace

InterruptGuard::InterruptGuard() {
  // Inherited as ignored: stays ignored.
  if (std::signal(SIGINT, on_interrupt) == SIG_IGN) std::signal(SIGINT, SIG_IGN);
}

InterruptGuard::~InterruptGuard() = default;

// ---- files ---------------------------------------------------------------

bool special_entry_at(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // A link to a folder is a reparse point: a link, replaced like any other.
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool remove_if_stamped(const std::string&, const FileStamp&) {
  return false;
}

FileSystem file_system_of(int) {
  return FileSystem::kOther;
}

bool PendingFile::create(const std::string& target, bool, bool read_write) {
  discard();
  target_ = target;
  return create_named(read_write);
}

bool PendingFile::create_named(bool read_write) {
  const int access = read_write ? _O_RDWR : _O_WRONLY;
  entry_ = enter_temp(temp_, [&](std::string& name) {
    for (;;) {
      name = temp_name_beside(target_);
      fd_ = _open(name.c_str(), access | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
      if (fd_ >= 0 || errno != EEXIST) return fd_ >= 0;
    }
  });
  if (entry_ < 0) temp_.clear();
  return entry_ >= 0;
}

bool PendingFile::write(const Pieces& pieces) {
  if (pieces.count == 1) {
    const Piece p = pieces.at(pieces.context, 0);
    return write_all(fd_, p.data, p.size);
  }
  std::vector<uint8_t> bytes;
  try {
    for (size_t i = 0; i < pieces.count; ++i) {
      const Piece p = pieces.at(pieces.context, i);
      bytes.insert(bytes.end(), p.data, p.data + p.size);
    }
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
  return write_all(fd_, bytes.data(), bytes.size());
}

bool PendingFile::stamp(FileStamp&) const {
  return false;
}

bool PendingFile::close_checked() {
  const int fd = fd_;
  fd_ = -1;
  return _close(fd) == 0;
}

PendingFile::Link PendingFile::link_new() {
  if (GetFileAttributesA(target_.c_str()) != INVALID_FILE_ATTRIBUTES) return Link::kTaken;
  return replace({false, false, false}) ? Link::kNamed : Link::kFailed;
}

PendingFile::Link PendingFile::name_beside() {
  return Link::kTaken;  // it has its temporary name from the start
}

bool PendingFile::replace(const Replace& how) {
  // Closed first: an open file cannot be moved.
  int saved = 0;
  bool ok = close_checked();
  if (!ok) saved = errno;
  ok = forget_temp(entry_, temp_, [&] {
    if (ok && !(how.refuse_special && special_entry_at(target_)) &&
        // MoveFileEx replaces the entry at path, a symbolic link included,
        // rather than the file the link points at.
        MoveFileExA(temp_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0)
      return true;
    if (ok) saved = how.refuse_special && special_entry_at(target_) ? EEXIST : EACCES;
    _unlink(temp_.c_str());
    return false;
  });
  if (!ok && saved == 0) saved = EINTR;
  temp_.clear();
  entry_ = -1;
  errno = saved;
  return ok;
}

void PendingFile::discard() {
  const int saved = errno;
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  if (!temp_.empty()) forget_temp(entry_, temp_, [this] { return _unlink(temp_.c_str()) == 0; });
  temp_.clear();
  entry_ = -1;
  errno = saved;
}

// The sweep is the command-line tool's, which Windows does not build yet.
int remove_stale_temps(const std::string&) {
  return 0;
}

}  // namespace orvalis::io
