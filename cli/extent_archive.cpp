/*
 * Presents a list of stretches of one file as a continuous archive. The constructor adds up their
 * lengths, and read_at walks them in order, turning archive offsets into file offsets for
 * read_file, until the request is filled, the file ends early or the stretches run out.
 */
#include "cli/extent_archive.h"

#include <algorithm>

#include "io/files.h"

namespace orvalis::cli {

std::unique_ptr<ExtentArchive> ExtentArchive::open_file(const std::string& path) {
  // A single stretch without a real end covers any file, so size_ becomes UINT64_MAX and not the
  // file's length.
  return open(path, {{0, UINT64_MAX}});
}

std::unique_ptr<ExtentArchive> ExtentArchive::open(const std::string& path,
                                                   std::vector<FileStretch> stretches) {
  const int fd = io::open_for_reading(path);
  if (fd < 0) return nullptr;
  return std::unique_ptr<ExtentArchive>(new ExtentArchive(fd, std::move(stretches)));
}

ExtentArchive::ExtentArchive(int fd, std::vector<FileStretch> stretches)
    : fd_(fd), stretches_(std::move(stretches)) {
  for (const FileStretch& s : stretches_) size_ += std::min(s.bytes, UINT64_MAX - size_);
}

ExtentArchive::~ExtentArchive() {
  io::close_file(fd_);
}

size_t ExtentArchive::read_file(uint64_t at, uint8_t* dest, size_t length) {
  return io::read_at(fd_, dest, length, at);
}

size_t ExtentArchive::read_at(uint64_t offset, uint8_t* dest, size_t length) {
  // Cutting the length here keeps offset + done from wrapping around.
  length = size_t(std::min<uint64_t>(length, UINT64_MAX - offset));
  size_t done = 0;
  uint64_t start = 0;  // DATA.0's offset where the current stretch begins
  for (const FileStretch& s : stretches_) {
    if (done == length) break;
    const uint64_t at = offset + done;
    // With stretches of 100 and 50 bytes, a read of 30 at 90 takes 10 from the first, then 20 from
    // the second.
    if (at >= start && at - start < s.bytes) {
      const uint64_t inside = at - start;
      const size_t piece = size_t(std::min<uint64_t>(length - done, s.bytes - inside));
      // A stretch that lies past what an offset can say is not there.
      if (s.at > UINT64_MAX - inside) break;
      const size_t got = read_file(s.at + inside, dest + done, piece);
      done += got;
      if (got < piece) break;  // the file ends early
    }
    if (s.bytes > UINT64_MAX - start) break;
    start += s.bytes;
  }
  return done;
}

}  // namespace orvalis::cli
