#include "cli/unchanged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace orvalis::cli {

namespace {

// The process's umask, from the kernel's account of it ("Umask:\t0022"):
// asking umask() itself means setting it, for a moment, under every thread.
bool read_umask(mode_t& mask) {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return false;
  char line[256];
  bool found = false;
  unsigned value = 0;
  while (!found && std::fgets(line, sizeof line, status) != nullptr)
    found = std::sscanf(line, "Umask: %o", &value) == 1;
  std::fclose(status);
  mask = mode_t(value) & 0777;
  return found;
}

// Reads the open file to its end against the expected bytes. A short read
// of a regular file is its end, so asking for one byte more than is left
// tells at once whether the file is longer.
bool same_bytes(int fd, const uint8_t* data, size_t size) {
  constexpr size_t kPiece = 64 * 1024;
  // Page-aligned: the kernel copies out of the page cache into a buffer a
  // few bytes past a page boundary several times slower.
  alignas(4096) uint8_t piece[kPiece];
  size_t done = 0;
  for (;;) {
    const size_t want = size - done < kPiece ? size - done + 1 : kPiece;
    const ssize_t n = ::read(fd, piece, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || size_t(n) > size - done) return false;
    if (n == 0) return done == size;
    if (std::memcmp(piece, data + done, size_t(n)) != 0) return false;
    done += size_t(n);
    if (size_t(n) < want) return done == size;
  }
}

}  // namespace

NewFileLooks new_file_looks(const std::string& folder_path) {
  NewFileLooks looks;
  struct stat folder;
  mode_t mask = 0;
  if (::stat(folder_path.c_str(), &folder) != 0 || !read_umask(mask)) return looks;
  looks.known = true;
  looks.owner = ::geteuid();
  looks.group = (folder.st_mode & S_ISGID) != 0 ? folder.st_gid : ::getegid();
  looks.mode = 0666 & ~mask;
  return looks;
}

bool keep_if_unchanged(const std::string& path, const uint8_t* data, size_t size,
                       const NewFileLooks& looks) {
  if (!looks.known) return false;
  // O_NOATIME: reading is no change to record (it is refused for a file of
  // another user, which is not kept anyway); O_NONBLOCK: a FIFO put there
  // since the folder was listed is opened without waiting for a writer.
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_NOATIME | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool kept = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              uint64_t(st.st_size) == uint64_t(size) && uint32_t(st.st_uid) == looks.owner &&
              uint32_t(st.st_gid) == looks.group && uint32_t(st.st_mode & 07777) == looks.mode &&
              same_bytes(fd, data, size);
  if (kept) {
    // The present to the nanosecond, not the file system's coarser clock
    // (which may not have moved since the file was written).
    struct timespec now[2];
    ::clock_gettime(CLOCK_REALTIME, &now[1]);
    if (now[1].tv_sec == st.st_mtim.tv_sec && now[1].tv_nsec == st.st_mtim.tv_nsec)
      now[1].tv_nsec = (now[1].tv_nsec + 1) % 1000000000;
    now[0] = now[1];
    struct stat after;
    // A file system that keeps coarser times may store the old one again.
    kept =
        ::futimens(fd, now) == 0 && ::fstat(fd, &after) == 0 &&
        (after.st_mtim.tv_sec != st.st_mtim.tv_sec || after.st_mtim.tv_nsec != st.st_mtim.tv_nsec);
  }
  ::close(fd);
  return kept;
}

}  // namespace orvalis::cli
