#include "image/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <random>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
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

std::FILE* create_temp_stream_beside(const std::string& path, std::string& temp) {
  const int fd = create_temp_beside(path, temp);
  if (fd < 0) return nullptr;
#ifdef _WIN32
  std::FILE* file = _fdopen(fd, "wb");
#else
  std::FILE* file = ::fdopen(fd, "wb");
#endif
  if (file != nullptr) return file;
  const int saved = errno;
#ifdef _WIN32
  _close(fd);
#else
  ::close(fd);
#endif
  std::remove(temp.c_str());
  errno = saved;
  return nullptr;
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

}  // namespace

bool write_whole_file(const std::string& path, const uint8_t* data, size_t size, TempWatch* watch) {
  int fd = -1;
  std::string temp;
  const auto make = [&](std::string& name) {
    fd = create_temp_beside(path, name);
    return fd >= 0;
  };
  if (watch != nullptr ? !watch->made(temp, make) : !make(temp)) return false;
  bool ok = write_all(fd, data, size);
  int saved = errno;
  if (close_fd(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && watch != nullptr) watch->written(temp);
  bool ran = false;  // finish, which a watch refuses when interrupted
  const auto finish = [&] {
    ran = true;
    if (ok && replace_with_temp(temp, path)) return true;
    if (ok) saved = errno;
    std::remove(temp.c_str());
    return false;
  };
  ok = watch != nullptr ? watch->finished(temp, finish) : finish();
  if (!ran) saved = EINTR;
  errno = saved;
  return ok;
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
