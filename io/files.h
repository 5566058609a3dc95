#pragma once
// Plain calls on files and folders, the same on every system: what stands at
// a path, reading and writing at an offset, listing a folder. Paths are UTF-8
// text on every system (on Windows they go through the wide calls, so that a
// folder such as C:\Users\太郎\Pictures works); descriptors are the C
// runtime's. Each answers as the POSIX call it stands for, with errno set on
// failure (a Windows error becomes the errno of the same meaning: a full
// disk ENOSPC, a write-protected one EROFS, a refusal EACCES).
//
// The system's side lives in system_posix.cpp and system_windows.cpp.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace orvalis::io {

// The character a path made by this tool puts between folders, and the text
// of a path as std::filesystem takes it and gives it back (UTF-8 both ways;
// std::filesystem would read a std::string in the Windows code page).
#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif
inline std::filesystem::path fs_path(const std::string& text) {
  return std::filesystem::u8path(text);
}
inline std::string text_of(const std::filesystem::path& path) {
  return path.u8string();
}
// folder and name with one separator between them (none after a folder that
// ends in one).
std::string joined(const std::string& folder, const std::string& name);

enum class EntryKind {
  kNone,
  kRegular,
  kFolder,
  kLink,
  kFifo,
  kBlockDevice,  // a drive (on Windows, \\.\D: and the like)
  kCharDevice,
  kSocket,
  kOther
};

struct EntryInfo {
  EntryKind kind = EntryKind::kNone;
  // Which file it is: the same pair, the same file (on Windows, the volume's
  // serial number and the file's index on it).
  uint64_t device = 0, inode = 0;
  uint64_t size = 0;
  int64_t seconds = 0;  // last written
  long nanoseconds = 0;
};

// What stands at path; follow: through a symbolic link (else a link is kLink).
// false with errno set (ENOENT: nothing there).
bool entry_at(const std::string& path, bool follow, EntryInfo& out);
// The same for an open file.
bool entry_of(int fd, EntryInfo& out);

// Opens path for reading. no_wait: a FIFO opens without waiting for a writer
// and no terminal becomes the controlling one. -1 with errno set.
int open_for_reading(const std::string& path, bool no_wait = false);
void close_file(int fd);
// stdio's fopen for a UTF-8 path.
std::FILE* open_stdio(const std::string& path, const char* mode);

// Up to size bytes from byte `at` of the file, going on after interruptions
// and short reads: fewer at its end or after a read error.
size_t read_at(int fd, uint8_t* dest, size_t size, uint64_t at);
// All size bytes at byte `at`. false with errno set.
bool write_all_at(int fd, const uint8_t* data, size_t size, uint64_t at);
// Copies up to size bytes from byte `at` of one file to the same place in
// another in the kernel, where the system can: the bytes copied, 0 where the
// source ends, -1 with errno set where it cannot (then copy them yourself).
long copy_in_kernel(int from, int to, uint64_t at, size_t size);
// The whole file mapped into memory, for reading (writable: and writing,
// shared with the file); null where it cannot be, or where this system maps
// no files for the tool (Windows: a mapped file cannot take a new name).
uint8_t* map_file(int fd, uint64_t size, bool writable);
void unmap_file(uint8_t* view, uint64_t size);

struct FolderEntry {
  std::string name;
  bool maybe_regular;  // a regular file, or one the listing cannot tell
};
// The entries of folder but "." and "..", in the system's order. false with
// errno set when it cannot be read.
bool list_folder(const std::string& folder, std::vector<FolderEntry>& out);
// Removes the folder only when it is empty.
bool remove_empty_folder(const std::string& folder);
// Makes and removes a folder (or a file) of a name no one uses in dir: the one
// test that answers as the run would (permissions, a read-only system, a
// pseudo-file system that takes no new names). 0 or the errno.
int probe_new_entry(const std::string& dir, bool folder);

}  // namespace orvalis::io
