// A floor for injection: copies a file to a new one in the kernel, as inject
// makes NEW (copy_file_range, or sendfile between file systems), and nothing
// else. No tool that writes a new archive beside the old one does less.
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: copy_floor SOURCE NEW\n");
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
  return ::close(out) == 0 ? 0 : 1;
}
