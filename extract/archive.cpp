/*
 * Gives positioned reads over a file or a block of memory, loads the offset directory and finds
 * the archive in a folder. Archive::read goes through the virtual read_at and moves the stream
 * position by what arrived; read_at called directly leaves that position alone. FileArchive
 * separately tracks where its stdio stream stands.
 */
#include "extract/archive.h"

#include <cstring>
#include <vector>

#include "image/byte_view.h"
#include "io/files.h"

namespace orvalis {

namespace {

bool seek_file(std::FILE* file, uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(file, int64_t(offset), SEEK_SET) == 0;
#else
  // A larger offset would turn negative in a signed off_t.
  if (offset > uint64_t(INT64_MAX)) return false;
  return fseeko(file, off_t(offset), SEEK_SET) == 0;
#endif
}

}  // namespace

size_t Archive::read(uint8_t* dest, size_t length) {
  const size_t got = read_at(position_, dest, length);
  position_ += got;
  return got;
}

std::unique_ptr<FileArchive> FileArchive::open(const char* path) {
  std::FILE* file = io::open_stdio(path, "rb");
  if (file == nullptr) return nullptr;
  // The private constructor is reached only with an open file, so the destructor can close it
  // unconditionally.
  return std::unique_ptr<FileArchive>(new FileArchive(file));
}

FileArchive::~FileArchive() {
  std::fclose(file_);
}

size_t FileArchive::read_at(uint64_t offset, uint8_t* dest, size_t length) {
  // Consecutive reads skip the seek, which could discard stdio's buffer.
  if (offset != file_position_) {
    if (!seek_file(file_, offset)) return 0;
    file_position_ = offset;
  }
  const size_t got = std::fread(dest, 1, length, file_);
  file_position_ += got;
  if (got < length) {
    // A short read leaves the stream's error or end flag; clear it so that the
    // next read at another offset starts afresh.
    std::clearerr(file_);
  }
  return got;
}

size_t MemoryArchive::read_at(uint64_t offset, uint8_t* dest, size_t length) {
  if (offset >= size_) return 0;
  // Subtracting avoids overflow in offset + length: size 10, offset 8, length 5 gives 2.
  const size_t got = length < size_ - offset ? length : size_t(size_ - offset);
  std::memcpy(dest, data_ + offset, got);
  return got;
}

Result read_dirtable(Archive& archive, uint32_t* directory, uint32_t capacity) {
  for (uint32_t i = 0; i < capacity; ++i) directory[i] = kNoEntry;
  // In one read: a word at a time took a system call a word, some 700 of
  // them before a run could start.
  std::vector<uint8_t> block(kDirectoryBytes);
  const ByteView words{block.data(), archive.read_at(0, block.data(), kDirectoryBytes)};
  uint32_t kept = 0;
  size_t at = 0;
  // A word the file ends inside is not taken.
  for (; kept < capacity && words.fits(at, 4); at += 4) {
    const uint32_t value = words.le32(at);
    // Zero words use no slot: 0, 2048, 0, 4096 fill entries 0 and 1.
    if (value != 0) directory[kept++] = value;
  }
  // read_at did not move the stream; it is left after the last word examined.
  archive.seek(at);
  return kOk;
}

bool is_archive_name(const char* name, size_t length) {
  static const char kName[] = "DATA.0";
  // "data.0;1" is compared as its first 6 bytes.
  if (const void* semicolon = std::memchr(name, ';', length))
    length = size_t(static_cast<const char*>(semicolon) - name);
  if (length != sizeof kName - 1) return false;
  for (size_t i = 0; i < length; ++i) {
    const char c = name[i] >= 'a' && name[i] <= 'z' ? char(name[i] - 'a' + 'A') : name[i];
    if (c != kName[i]) return false;
  }
  return true;
}

bool is_archive_name(const char* name) {
  return is_archive_name(name, std::strlen(name));
}

std::string archive_file_in(const std::string& folder) {
  std::string found;
  std::vector<io::FolderEntry> entries;
  if (!io::list_folder(folder, entries)) return found;
  for (const io::FolderEntry& entry : entries) {
    io::EntryInfo info;
    if (!is_archive_name(entry.name.c_str()) ||
        !io::entry_at(io::joined(folder, entry.name), true, info) ||
        info.kind != io::EntryKind::kRegular)
      continue;
    // Listing order does not matter: "DATA.0" replaces any other and is never replaced; otherwise
    // the smaller name stays, "DATA.0;1" before "data.0".
    if (found.empty() || entry.name == "DATA.0" || (found != "DATA.0" && entry.name < found))
      found = entry.name;
  }
  return found.empty() ? found : io::joined(folder, found);
}

}  // namespace orvalis
