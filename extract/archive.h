#pragma once
// DATA.0 as the extractors see it: a stream of bytes that can be positioned
// and read. The offset directory sits in its first 40960 bytes as 32-bit
// little-endian words; a zero word is no entry, entry n is the (n + 1)-th
// non-zero word, and at most 688 entries are taken.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "image/result.h"

namespace orvalis {

class Archive {
 public:
  virtual ~Archive() = default;
  // Copies up to length bytes from offset into dest and answers how many
  // arrived: fewer at the end of the data or after a read error.
  virtual size_t read_at(uint64_t offset, uint8_t* dest, size_t length) = 0;

  // Stream positioning: every extractor seeks before it reads, so none
  // depends on where another left the stream.
  void seek(uint64_t offset) { position_ = offset; }
  void skip(uint64_t delta) { position_ += delta; }
  uint64_t position() const { return position_; }
  size_t read(uint8_t* dest, size_t length);

 private:
  uint64_t position_ = 0;
};

// DATA.0 as a file on disk, opened for binary reading.
class FileArchive : public Archive {
 public:
  static std::unique_ptr<FileArchive> open(const char* path);
  ~FileArchive() override;
  size_t read_at(uint64_t offset, uint8_t* dest, size_t length) override;

 private:
  explicit FileArchive(std::FILE* file) : file_(file) {}
  std::FILE* file_;
  uint64_t file_position_ = 0;
};

// DATA.0 held in memory (tests, fuzzing).
class MemoryArchive : public Archive {
 public:
  MemoryArchive(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t read_at(uint64_t offset, uint8_t* dest, size_t length) override;

 private:
  const uint8_t* data_;
  size_t size_;
};

constexpr uint32_t kDirectoryEntries = 688;
constexpr uint32_t kDirectoryBytes = 40960;
// Entries the loader could not fill hold this: an offset past any archive,
// so an extractor that uses one fails with a read error.
constexpr uint32_t kNoEntry = UINT32_MAX;

using Directory = std::array<uint32_t, kDirectoryEntries>;

// Loads up to capacity entries from the words below byte 40960; stops early at
// the end of the file. Unfilled entries hold kNoEntry. Answers 0.
Result read_dirtable(Archive& archive, uint32_t* directory, uint32_t capacity);

// The archive's file name, "DATA.0", in any case and with or without its ISO
// 9660 version: Windows finds it so, and a mounted disc may show it as
// "data.0" or "DATA.0;1".
bool is_archive_name(const char* name);
// The same for the `length` bytes at name (no NUL needed).
bool is_archive_name(const char* name, size_t length);

// The path of the archive's file in folder (a regular file, or a link to one,
// named as is_archive_name takes it), or "" when there is none. Of several,
// "DATA.0" itself, else the first in byte order, so that every run opens the
// same one.
std::string archive_file_in(const std::string& folder);

}  // namespace orvalis
