// A floor for injection: copies a file to a new one in the kernel
// (copy_file_range, or sendfile between file systems), and, given a folder,
// then reads every file under it once, as inject reads the edited pictures.
// No tool that writes a new archive beside the old one from those files does
// less.
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

// Reads every regular file under `folder`; false when one cannot be read.
bool read_every_file(const char* folder) {
  std::vector<char> buffer(1 << 20);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const int fd = ::open(entry.path().c_str(), O_RDONLY);
    if (fd < 0) return false;
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
    }
    ::close(fd);
    if (n < 0) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: copy_floor SOURCE NEW [FOLDER]\n");
    return 2;
  }
  const int in = ::open(argv[1], O_RDONLY);
  struct stat st;
  const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (in < 0 || out < 0 || ::fstat(in, &st) != 0) {
    std::perror("copy_floor");
    return 1;
  }
  off_t done = 0;
  bool ranges = true;
  while (done < st.st_size) {
    const size_t want = size_t(st.st_size - done);
    ssize_t n = -1;
    if (ranges) {
      loff_t from = done, to = done;
      n = ::copy_file_range(in, &from, out, &to, want, 0);
      if (n < 0) {
        ranges = false;
        continue;
      }
      done = from;
    } else {
      n = ::sendfile(out, in, &done, want);
    }
    if (n <= 0) {
      std::perror("copy_floor");
      return 1;
    }
  }
  if (::close(out) != 0) return 1;
  if (argc == 4 && !read_every_file(argv[3])) {
    std::perror("copy_floor");
    return 1;
  }
  return 0;
}
