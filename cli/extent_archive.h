#pragma once
// DATA.0 as stretches of one file, read with pread straight into the
// caller's buffer: the whole of a DATA.0 file, or the extents where DATA.0
// lies on an ISO 9660 image (a file or a block device). Both are read the
// same way, one system call a read, with no stream buffer in between (the
// disc image's own library read 128 KiB pieces into a buffer of its own and
// copied them on: a fifth more bytes read, and all of them copied twice).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "extract/archive.h"

namespace orvalis::cli {

// One stretch of DATA.0: `bytes` bytes from byte `at` of the file on.
struct FileStretch {
  uint64_t at;
  uint64_t bytes;
};

class ExtentArchive : public Archive {
 public:
  // DATA.0 itself: every byte of the file, however long it is now.
  static std::unique_ptr<ExtentArchive> open_file(const std::string& path);
  // DATA.0 as the stretches of path, one after another.
  static std::unique_ptr<ExtentArchive> open(const std::string& path,
                                             std::vector<FileStretch> stretches);
  ~ExtentArchive() override;
  ExtentArchive(const ExtentArchive&) = delete;
  ExtentArchive& operator=(const ExtentArchive&) = delete;

  // Fewer bytes than asked at the end of the stretches, or where the file
  // ends before them (an image cut short), or after a read error.
  size_t read_at(uint64_t offset, uint8_t* dest, size_t length) override;
  // The bytes of the stretches (what DATA.0 should hold).
  uint64_t size() const { return size_; }

 private:
  ExtentArchive(int fd, std::vector<FileStretch> stretches);
  // Up to length bytes from byte `at` of the file.
  size_t read_file(uint64_t at, uint8_t* dest, size_t length);

  int fd_;
  std::vector<FileStretch> stretches_;
  uint64_t size_ = 0;
};

}  // namespace orvalis::cli
