#include "image/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <sys/uio.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/random.h>
#endif

namespace orvalis {

namespace {

constexpr const char* kTempEnd = ".part";
constexpr size_t kRandomDigits = 16;

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
long process_id() {
  return long(_getpid());
}
#else
constexpr const char* kSeparators = "/";
long process_id() {
  return long(::getpid());
}
#endif

// A draw of the system's random source, as hexadecimal digits. On Linux
// straight from getrandom: setting up a std::random_device asks the processor
// what it offers, which under a hypervisor takes some microseconds a file.
std::string random_digits() {
  static const char kHex[] = "0123456789abcdef";
  std::string digits;
#ifdef __linux__
  uint8_t bytes[kRandomDigits / 2];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // no such call (a kernel before 3.17): the other source
    got += size_t(n);
  }
  if (got == sizeof bytes) {
    for (const uint8_t byte : bytes) {
      digits += kHex[byte & 15];
      digits += kHex[byte >> 4];
    }
    return digits;
  }
#endif
  std::random_device source;
  while (digits.size() < kRandomDigits) {
    uint32_t word = source();
    for (int i = 0; i < 8 && digits.size() < kRandomDigits; ++i, word >>= 4)
      digits += kHex[word & 15];
  }
  return digits;
}

bool all_of(const std::string& s, size_t from, size_t to, const char* allowed) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (std::string(allowed).find(s[i]) == std::string::npos) return false;
  return true;
}

}  // namespace

std::string temp_name_beside(const std::string& path) {
  const size_t slash = path.find_last_of(kSeparators);
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + "." + std::to_string(process_id()) + "-" + random_digits() +
         kTempEnd;
}

int create_temp_beside(const std::string& path, std::string& temp) {
  for (;;) {
    temp = temp_name_beside(path);
#ifdef _WIN32
    const int fd =
        _open(temp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
#endif
    if (fd >= 0 || errno != EEXIST) return fd;
  }
}

bool replace_with_temp(const std::string& temp, const std::string& path) {
#ifdef _WIN32
  // MoveFileEx replaces the entry at path, a symbolic link included, rather
  // than the file the link points at.
  if (MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
  errno = EACCES;
  return false;
#else
  return ::rename(temp.c_str(), path.c_str()) == 0;
#endif
}

namespace {

#ifdef _WIN32
int write_some(int fd, const uint8_t* data, size_t size) {
  return _write(fd, data, unsigned(size < 0x40000000 ? size : 0x40000000));
}
int close_fd(int fd) {
  return _close(fd);
}
#else
ssize_t write_some(int fd, const uint8_t* data, size_t size) {
  return ::write(fd, data, size);
}
int close_fd(int fd) {
  return ::close(fd);
}
#endif

}  // namespace

bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const auto n = write_some(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of(kSeparators);
  return slash == std::string::npos ? "." : slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

#if defined(__linux__)
int link_unnamed(int fd, const std::string& name, std::atomic<bool>* descriptor_refused) {
  // Made only when it is taken.
  const auto link_proc_path = [fd, &name] {
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
  };
#ifdef AT_EMPTY_PATH
  if (descriptor_refused == nullptr || !*descriptor_refused) {
    if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return -1;
    // Refused (ENOENT for want of privilege), or refused for a reason of its
    // own that the /proc path meets too: it says which.
    if (link_proc_path() != 0) return -1;
    if (descriptor_refused != nullptr) *descriptor_refused = true;
    return 0;
  }
#endif
  return link_proc_path();
}
#endif

namespace {

struct FilePiece {
  const uint8_t* data;
  size_t size;
};

// The bytes of a file in pieces: piece(i), a FilePiece, for i below count.
template <typename Piece>
bool write_pieces(int fd, size_t count, const Piece& piece) {
  if (count == 1) return write_all(fd, piece(0).data, piece(0).size);
#ifdef _WIN32
  std::vector<uint8_t> bytes;
  try {
    for (size_t i = 0; i < count; ++i)
      bytes.insert(bytes.end(), piece(i).data, piece(i).data + piece(i).size);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
  return write_all(fd, bytes.data(), bytes.size());
#else
  constexpr size_t kBatch = 256;  // pieces a write; the system takes up to 1024
  iovec batch[kBatch];
  size_t next = 0, done = 0;  // the first piece not all written, and its bytes written
  for (;;) {
    while (next < count && done == piece(next).size) ++next, done = 0;
    if (next == count) return true;
    size_t n = 0;
    for (size_t i = next; i < count && n < kBatch; ++i, ++n) {
      const FilePiece p = piece(i);
      const size_t skip = i == next ? done : 0;
      batch[n] = {const_cast<uint8_t*>(p.data) + skip, p.size - skip};
    }
    const ssize_t written = ::writev(fd, batch, int(n));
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
#endif
}

// Gives temp the name path. refuse_special: not over an entry that no file
// may replace (then false with errno EEXIST).
bool place_temp(const std::string& temp, const std::string& path, bool refuse_special) {
  if (!refuse_special) return replace_with_temp(temp, path);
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
  return replace_with_temp(temp, path);
}

// Gives the temporary file temp, closed and whole when ok, the name path
// through the watch, or removes it. errno: `saved` when it fails.
bool finish_temp(const std::string& temp, const std::string& path, bool ok, int saved,
                 TempWatch* watch, bool refuse_special) {
  bool ran = false;  // finish, which a watch refuses when interrupted
  const auto finish = [&] {
    ran = true;
    if (ok && place_temp(temp, path, refuse_special)) return true;
    if (ok) saved = errno;
    std::remove(temp.c_str());
    return false;
  };
  ok = watch != nullptr ? watch->finished(temp, finish) : finish();
  if (!ran) saved = EINTR;
  errno = saved;
  return ok;
}

#if defined(__linux__) && defined(O_TMPFILE) && defined(AT_EMPTY_PATH)
#define ORVALIS_UNNAMED_FILES 1

enum class Unnamed { kNamed, kFailed, kRefused };

// The bytes go to a file without a name in path's folder, which takes the
// name once whole in one call: no temporary name to draw, no rename, and
// nothing left behind when the process is interrupted. Where a file or a
// link stands at path, the file is named beside it and moved over it.
// kRefused, with nothing left, where the system offers no such file or will
// not name one: the caller writes the bytes again under a temporary name.
// kFailed with errno set.
template <typename Piece>
Unnamed write_unnamed(const std::string& path, size_t count, const Piece& piece, TempWatch* watch) {
  const int fd = ::open(folder_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return Unnamed::kRefused;  // a failure of the folder shows in the named way
  if (!write_pieces(fd, count, piece)) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return Unnamed::kFailed;
  }
  if (watch != nullptr) watch->written_unnamed(path);
  if (link_unnamed(fd, path) == 0) {
    if (::close(fd) == 0) return Unnamed::kNamed;
    const int saved = errno;
    ::unlink(path.c_str());
    errno = saved;
    return Unnamed::kFailed;
  }
  if (errno != EEXIST) {
    ::close(fd);
    return Unnamed::kRefused;
  }
  if (special_entry_at(path)) {
    ::close(fd);
    errno = EEXIST;
    return Unnamed::kFailed;
  }
  std::string temp;
  const auto make = [&](std::string& name) {
    for (;;) {
      name = temp_name_beside(path);
      if (link_unnamed(fd, name) == 0) return true;
      if (errno != EEXIST) return false;
    }
  };
  const bool made = watch != nullptr ? watch->made(temp, make) : make(temp);
  int saved = errno;
  bool ok = made;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (!made) {
    errno = saved;
    return Unnamed::kFailed;
  }
  // What stands there is known to be a file or a link: it is replaced.
  return finish_temp(temp, path, ok, saved, watch, false) ? Unnamed::kNamed : Unnamed::kFailed;
}
#endif

template <typename Piece>
bool write_and_place(const std::string& path, size_t count, const Piece& piece, TempWatch* watch,
                     bool refuse_special) {
#ifdef ORVALIS_UNNAMED_FILES
  // Only where no entry that no file may replace is to be replaced: a file
  // without a name can only be linked where nothing stands.
  if (refuse_special) {
    const Unnamed unnamed = write_unnamed(path, count, piece, watch);
    if (unnamed != Unnamed::kRefused) return unnamed == Unnamed::kNamed;
  }
#endif
  int fd = -1;
  std::string temp;
  const auto make = [&](std::string& name) {
    fd = create_temp_beside(path, name);
    return fd >= 0;
  };
  if (watch != nullptr ? !watch->made(temp, make) : !make(temp)) return false;
  bool ok = write_pieces(fd, count, piece);
  int saved = errno;
  if (close_fd(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && watch != nullptr) watch->written(temp);
  return finish_temp(temp, path, ok, saved, watch, refuse_special);
}

}  // namespace

bool write_whole_file(const std::string& path, const uint8_t* data, size_t size, TempWatch* watch) {
  const auto piece = [&](size_t) { return FilePiece{data, size}; };
  return write_and_place(path, 1, piece, watch, false);
}

bool write_bottom_up_file(const std::string& path, const uint8_t* head, size_t head_size,
                          const uint8_t* rows, size_t stride, size_t count, TempWatch* watch) {
  const auto piece = [&](size_t i) {
    return i == 0 ? FilePiece{head, head_size} : FilePiece{rows + (count - i) * stride, stride};
  };
  return write_and_place(path, count + 1, piece, watch, true);
}

bool write_head_and_body_file(const std::string& path, const uint8_t* head, size_t head_size,
                              const uint8_t* body, size_t body_size, TempWatch* watch) {
  const auto piece = [&](size_t i) {
    return i == 0 ? FilePiece{head, head_size} : FilePiece{body, body_size};
  };
  return write_and_place(path, 2, piece, watch, true);
}

bool special_entry_at(const std::string& path) {
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // A link to a folder is a reparse point: a link, replaced like any other.
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
#else
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  return !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode);
#endif
}

bool parse_temp_name(const std::string& file_name, long& pid) {
  // ".NAME.PID-RANDOM.part"
  const size_t end_length = std::char_traits<char>::length(kTempEnd);
  if (file_name.size() < end_length + 1 || file_name[0] != '.' ||
      file_name.compare(file_name.size() - end_length, end_length, kTempEnd) != 0)
    return false;
  const size_t end = file_name.size() - end_length;
  const size_t dot = file_name.rfind('.', end - 1);
  if (dot == std::string::npos || dot < 2) return false;  // NAME is not empty
  const size_t dash = file_name.find('-', dot);
  if (dash == std::string::npos || dash > end) return false;
  if (!all_of(file_name, dot + 1, dash, "0123456789") || end - dash - 1 != kRandomDigits ||
      !all_of(file_name, dash + 1, end, "0123456789abcdef"))
    return false;
  if (dash - dot - 1 > 9) return false;  // no process id is that long
  pid = std::stol(file_name.substr(dot + 1, dash - dot - 1));
  return true;
}

}  // namespace orvalis
