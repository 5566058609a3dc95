// The Windows side of io/: every system call its portable parts need, each
// path through the wide (UTF-16) calls.
//
// Windows has no file without a name: a file is written under a temporary
// name from the start, opened with FILE_SHARE_DELETE, so that it can take
// its name while open (a sweep of another run never finds it closed and
// unheld) and so that an interrupt can remove it while its writer still
// holds it (the name goes when the process ends and its handles close).
// The sweep's lock is the sharing mode: a file some live process holds open
// cannot be opened for deletion without sharing, and is left alone.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <vector>

#include "io/file_system.h"
#include "io/files.h"
#include "io/interrupts.h"
#include "io/pending_file.h"
#include "io/sweep.h"
#include "io/system.h"
#include "io/temp_name.h"
#include "io/wide_text.h"

namespace orvalis::io {

// ---- text and errors -----------------------------------------------------

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &out[0], n);
  return out;
}

std::string utf8(const wchar_t* text, size_t length) {
  if (length == 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, int(length), &out[0], n, nullptr, nullptr);
  return out;
}

int errno_of(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:  // a drive without a disc
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_HANDLE_EOF:
      return 0;
    default:
      return EIO;
  }
}

namespace {

// errno from the last Windows error; false, for `return failed();`.
bool failed() {
  errno = errno_of(GetLastError());
  return false;
}

HANDLE handle_of(int fd) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

// The handle as a C runtime descriptor (which then owns it), or -1.
int descriptor_of(HANDLE h, int flags) {
  if (h == INVALID_HANDLE_VALUE) {
    failed();
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
  }
  return fd;
}

// \\.\D: and the like: a device, read in whole sectors.
bool device_path(const std::string& path) {
  return path.size() > 4 && path.compare(0, 4, "\\\\.\\") == 0;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens what stands at path to ask about it, never to read or write it.
HANDLE open_to_look(const std::string& path, bool follow) {
  return CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                     nullptr);
}

// 100-nanosecond steps since 1601 as seconds and nanoseconds since 1970.
void unix_time(const FILETIME& t, int64_t& seconds, long& nanoseconds) {
  const int64_t steps =
      int64_t((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) - int64_t(116444736000000000LL);
  seconds = steps / 10000000;
  nanoseconds = long(steps % 10000000) * 100;
  if (nanoseconds < 0) {
    nanoseconds += 1000000000;
    --seconds;
  }
}

bool info_of(HANDLE h, EntryInfo& out) {
  out = EntryInfo{};
  const DWORD type = GetFileType(h);
  if (type == FILE_TYPE_PIPE) {
    out.kind = EntryKind::kFifo;
    return true;
  }
  if (type == FILE_TYPE_CHAR) {
    out.kind = EntryKind::kCharDevice;
    return true;
  }
  BY_HANDLE_FILE_INFORMATION i;
  if (!GetFileInformationByHandle(h, &i)) return failed();
  out.kind = (i.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? EntryKind::kLink
             : (i.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? EntryKind::kFolder
                                                                      : EntryKind::kRegular;
  out.device = i.dwVolumeSerialNumber;
  out.inode = (uint64_t(i.nFileIndexHigh) << 32) | i.nFileIndexLow;
  out.size = (uint64_t(i.nFileSizeHigh) << 32) | i.nFileSizeLow;
  unix_time(i.ftLastWriteTime, out.seconds, out.nanoseconds);
  return true;
}

// One ReadFile at byte `at`: the bytes read, 0 at the end, -1 on an error.
long read_once(HANDLE h, uint8_t* dest, DWORD size, uint64_t at) {
  OVERLAPPED where{};
  where.Offset = DWORD(at);
  where.OffsetHigh = DWORD(at >> 32);
  DWORD got = 0;
  if (ReadFile(h, dest, size, &got, &where)) return long(got);
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

// A device (a disc drive read raw) takes only reads of whole sectors at
// sector boundaries into aligned memory: the bytes asked for are read
// through a buffer of whole 2048-byte sectors (a CD's and a DVD's).
size_t read_sectors(HANDLE h, uint8_t* dest, size_t size, uint64_t at) {
  constexpr uint64_t kSector = 2048;
  constexpr size_t kChunk = 64 * kSector;
  uint8_t* buffer = static_cast<uint8_t*>(_aligned_malloc(kChunk, 4096));
  if (buffer == nullptr) return 0;
  size_t done = 0;
  while (done < size) {
    const uint64_t from = at + done;
    const uint64_t start = from / kSector * kSector;
    const long got = read_once(h, buffer, DWORD(kChunk), start);
    if (got <= 0 || uint64_t(got) <= from - start) break;
    const size_t useful = size_t(uint64_t(got) - (from - start));
    const size_t n = useful < size - done ? useful : size - done;
    std::memcpy(dest + done, buffer + (from - start), n);
    done += n;
    if (size_t(got) < kChunk) break;
  }
  _aligned_free(buffer);
  return done;
}

// A file made for deletion when its handle closes, or deleted now.
bool delete_open(HANDLE h) {
  FILE_DISPOSITION_INFO gone{};
  gone.DeleteFile = TRUE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone) != 0;
}

}  // namespace

namespace system {

const char kSeparators[] = "/\\";

long process_id() {
  return long(_getpid());
}

void random_bytes(uint8_t* out, size_t n) {
  std::random_device source;
  for (size_t i = 0; i < n; i += 4) {
    uint32_t word = source();
    for (size_t k = i; k < n && k < i + 4; ++k, word >>= 8) out[k] = uint8_t(word);
  }
}

// A file still open elsewhere goes too: every temporary file is opened
// with FILE_SHARE_DELETE, and its name goes once its last handle closes.
bool remove_file(const std::string& path) {
  return DeleteFileW(wide(path).c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;
}

// As a console program ends on Ctrl-C. At once: the other threads may hold
// the C runtime's locks, which an orderly exit would wait for.
[[noreturn]] void end_by(int) {
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

void nap() {
  Sleep(5);
}

long write_some(int fd, const uint8_t* data, size_t size) {
  return _write(fd, data, unsigned(size < 0x40000000 ? size : 0x40000000));
}

long write_some_at(int fd, const uint8_t* data, size_t size, uint64_t at) {
  OVERLAPPED where{};
  where.Offset = DWORD(at);
  where.OffsetHigh = DWORD(at >> 32);
  DWORD wrote = 0;
  if (!WriteFile(handle_of(fd), data, DWORD(size < 0x40000000 ? size : 0x40000000), &wrote, &where))
    return failed() ? 0 : -1;
  return long(wrote);
}

}  // namespace system

// ---- the console's signals -----------------------------------------------

namespace {

// The handles of the pending files while they are open. An interrupt closes
// them once their names are gone: a file removed while open goes when its
// last handle closes, which the system does for a process ended outright
// only some time after the process is seen to end (under wine, after its
// parent's wait has returned).
std::mutex open_files_lock;
std::vector<HANDLE> open_files;

void note_open(int fd) {
  std::lock_guard<std::mutex> hold(open_files_lock);
  open_files.push_back(handle_of(fd));
}

void note_closed(int fd) {
  std::lock_guard<std::mutex> hold(open_files_lock);
  const auto at = std::find(open_files.begin(), open_files.end(), handle_of(fd));
  if (at != open_files.end()) open_files.erase(at);
}

// On a thread the system starts for it. Ctrl-C and Ctrl-Break are SIGINT's,
// the console closing, the user logging off or the system shutting down
// SIGTERM's. A process started with Ctrl-C ignored (a new process group,
// or SetConsoleCtrlHandler(NULL, TRUE) inherited) is never called for it:
// the system keeps that as POSIX keeps a signal inherited as ignored.
BOOL WINAPI on_console_event(DWORD event) {
  const int sig = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
  remove_entered_temps(sig);
  {
    // The process ends next: what its writers hold is theirs no longer.
    std::lock_guard<std::mutex> hold(open_files_lock);
    for (const HANDLE h : open_files) CloseHandle(h);
  }
  system::end_by(sig);
}

}  // namespace

InterruptGuard::InterruptGuard() {
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

InterruptGuard::~InterruptGuard() {
  SetConsoleCtrlHandler(on_console_event, FALSE);
}

// ---- plain file calls ----------------------------------------------------

bool entry_at(const std::string& path, bool follow, EntryInfo& out) {
  const HANDLE h = open_to_look(path, follow);
  if (h == INVALID_HANDLE_VALUE) return failed();
  bool ok = true;
  if (device_path(path)) {
    out = EntryInfo{};
    out.kind = EntryKind::kBlockDevice;
  } else {
    ok = info_of(h, out);
  }
  const int saved = errno;
  CloseHandle(h);
  errno = saved;
  return ok;
}

bool entry_of(int fd, EntryInfo& out) {
  return info_of(handle_of(fd), out);
}

int open_for_reading(const std::string& path, bool) {
  return descriptor_of(CreateFileW(wide(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                       _O_RDONLY);
}

void close_file(int fd) {
  _close(fd);
}

std::FILE* open_stdio(const std::string& path, const char* mode) {
  return _wfopen(wide(path).c_str(), wide(mode).c_str());
}

size_t read_at(int fd, uint8_t* dest, size_t size, uint64_t at) {
  const HANDLE h = handle_of(fd);
  size_t done = 0;
  while (done < size) {
    const size_t left = size - done;
    const long got =
        read_once(h, dest + done, DWORD(left < 0x40000000 ? left : 0x40000000), at + done);
    if (got < 0 && GetLastError() == ERROR_INVALID_PARAMETER)
      return done + read_sectors(h, dest + done, left, at + done);
    if (got <= 0) break;
    done += size_t(got);
  }
  return done;
}

long copy_in_kernel(int, int, uint64_t, size_t) {
  errno = ENOSYS;
  return -1;
}

uint8_t* map_file(int, uint64_t, bool) {
  return nullptr;
}

void unmap_file(uint8_t*, uint64_t) {}

bool list_folder(const std::string& folder, std::vector<FolderEntry>& out) {
  WIN32_FIND_DATAW found;
  const HANDLE h = FindFirstFileExW(wide(joined(folder, "*")).c_str(), FindExInfoBasic, &found,
                                    FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND || failed();
  do {
    const std::string name = utf8(found.cFileName, wcslen(found.cFileName));
    if (name == "." || name == "..") continue;
    out.push_back({name, (found.dwFileAttributes &
                          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0});
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return true;
}

bool remove_empty_folder(const std::string& folder) {
  return RemoveDirectoryW(wide(folder).c_str()) != 0;
}

int probe_new_entry(const std::string& dir, bool folder) {
  uint8_t drawn[4];
  system::random_bytes(drawn, sizeof drawn);
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%02x%02x%02x%02x", drawn[0], drawn[1], drawn[2], drawn[3]);
  const std::wstring name = wide(joined(dir, std::string(".orvalis-probe-") + suffix));
  if (folder) {
    if (!CreateDirectoryW(name.c_str(), nullptr)) return errno_of(GetLastError());
    RemoveDirectoryW(name.c_str());
    return 0;
  }
  const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return errno_of(GetLastError());
  CloseHandle(h);
  return 0;
}

// ---- files ---------------------------------------------------------------

bool special_entry_at(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // A link to a folder is a reparse point: a link, replaced like any other.
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

namespace {

FileStamp stamp_of(const EntryInfo& info) {
  FileStamp s;
  s.device = info.device;
  s.inode = info.inode;
  s.seconds = info.seconds;
  s.nanoseconds = info.nanoseconds;
  return s;
}

}  // namespace

bool remove_if_stamped(const std::string& path, const FileStamp& stamp) {
  const HANDLE h = CreateFileW(wide(path).c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  EntryInfo info;
  const FileStamp now = info_of(h, info) ? stamp_of(info) : FileStamp{};
  const bool same = info.kind == EntryKind::kRegular && now.device == stamp.device &&
                    now.inode == stamp.inode && now.seconds == stamp.seconds &&
                    now.nanoseconds == stamp.nanoseconds;
  const bool removed = same && delete_open(h);
  CloseHandle(h);
  return removed;
}

FileSystem file_system_of(int) {
  return FileSystem::kOther;
}

bool PendingFile::create(const std::string& target, bool, bool read_write) {
  discard();
  target_ = target;
  return create_named(read_write);
}

bool PendingFile::create_named(bool read_write) {
  entry_ = enter_temp(temp_, [&](std::string& name) {
    for (;;) {
      name = temp_name_beside(target_);
      // CREATE_NEW: only where nothing stands, a link included.
      const HANDLE h =
          CreateFileW(wide(name).c_str(), GENERIC_WRITE | (read_write ? GENERIC_READ : 0),
                      kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) continue;
      fd_ = descriptor_of(h, read_write ? _O_RDWR : _O_WRONLY);
      if (fd_ >= 0) note_open(fd_);
      return fd_ >= 0;
    }
  });
  if (entry_ < 0) temp_.clear();
  return entry_ >= 0;
}

bool PendingFile::write(const Pieces& pieces) {
  if (pieces.count == 1) {
    const Piece p = pieces.at(pieces.context, 0);
    return write_all(fd_, p.data, p.size);
  }
  // One write of the whole file: each write is a call into the system.
  std::vector<uint8_t> bytes;
  try {
    size_t total = 0;
    for (size_t i = 0; i < pieces.count; ++i) total += pieces.at(pieces.context, i).size;
    bytes.reserve(total);
    for (size_t i = 0; i < pieces.count; ++i) {
      const Piece p = pieces.at(pieces.context, i);
      bytes.insert(bytes.end(), p.data, p.data + p.size);
    }
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
  return write_all(fd_, bytes.data(), bytes.size());
}

bool PendingFile::stamp(FileStamp& out) const {
  EntryInfo info;
  if (!entry_of(fd_, info)) return false;
  out = stamp_of(info);
  return true;
}

bool PendingFile::close_checked() {
  const int fd = fd_;
  fd_ = -1;
  note_closed(fd);
  return _close(fd) == 0;
}

PendingFile::Link PendingFile::link_new() {
  // Renamed while open (it is shared for deletion), so that no sweep finds
  // it closed; without MOVEFILE_REPLACE_EXISTING only where nothing stands.
  DWORD error = 0;
  const bool moved = forget_temp(entry_, temp_, [&] {
    if (MoveFileExW(wide(temp_).c_str(), wide(target_).c_str(), 0)) return true;
    error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
      DeleteFileW(wide(temp_).c_str());
    return false;
  });
  if (!moved) {
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
      // Still pending: entered again under its temporary name.
      const std::string temp = temp_;
      entry_ = enter_temp(temp_, [&temp](std::string& name) {
        name = temp;
        return true;
      });
      if (entry_ >= 0) return Link::kTaken;
      DeleteFileW(wide(temp).c_str());  // the process is being interrupted
      temp_.clear();
      error = 0;
    }
    const int saved = error != 0 ? errno_of(error) : EINTR;
    discard();
    errno = saved;
    return Link::kFailed;
  }
  temp_.clear();
  entry_ = -1;
  if (close_checked()) return Link::kNamed;
  const int saved = errno;
  DeleteFileW(wide(target_).c_str());
  errno = saved;
  return Link::kFailed;
}

PendingFile::Link PendingFile::name_beside() {
  return Link::kTaken;  // it has its temporary name from the start
}

bool PendingFile::replace(const Replace& how) {
  if (how.refuse_special && special_entry_at(target_)) {
    discard();
    errno = EEXIST;
    return false;
  }
  if (how.keep_mode) {
    // What Windows keeps of a file's looks besides its access rights, which
    // a new file takes from its folder: read-only, hidden, system.
    const DWORD was = GetFileAttributesW(wide(target_).c_str());
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (was != INVALID_FILE_ATTRIBUTES && (was & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        (was & kKept) != 0) {
      FILE_BASIC_INFO basic{};
      basic.FileAttributes = (was & kKept) | FILE_ATTRIBUTE_NORMAL;
      SetFileInformationByHandle(handle_of(fd_), FileBasicInfo, &basic, sizeof basic);
    }
  }
  errno = 0;
  bool ok = forget_temp(entry_, temp_, [&] {
    // MoveFileEx replaces the entry at the target, a symbolic link
    // included, rather than the file the link points at.
    if (MoveFileExW(wide(temp_).c_str(), wide(target_).c_str(), MOVEFILE_REPLACE_EXISTING))
      return true;
    const DWORD error = GetLastError();
    errno = special_entry_at(target_) ? EEXIST : errno_of(error);
    DeleteFileW(wide(temp_).c_str());
    return false;
  });
  int saved = errno != 0 ? errno : EINTR;
  temp_.clear();
  entry_ = -1;
  if (!close_checked() && ok) {
    saved = errno;
    DeleteFileW(wide(target_).c_str());
    ok = false;
  }
  errno = saved;
  return ok;
}

void PendingFile::discard() {
  const int saved = errno;
  if (!temp_.empty())
    forget_temp(entry_, temp_, [this] { return DeleteFileW(wide(temp_).c_str()) != 0; });
  temp_.clear();
  entry_ = -1;
  if (fd_ >= 0) {
    note_closed(fd_);
    _close(fd_);
  }
  fd_ = -1;
  errno = saved;
}

// ---- the sweep -----------------------------------------------------------

int remove_stale_temps(const std::string& folder) {
  std::vector<FolderEntry> entries;
  if (!list_folder(folder, entries)) return 0;
  int removed = 0;
  for (const FolderEntry& e : entries) {
    long pid = 0;
    if (!e.maybe_regular || !parse_temp_name(e.name, pid)) continue;
    // Without sharing: refused while any live run holds the file open, as
    // each does while it stands. Never through a link.
    const HANDLE h =
        CreateFileW(wide(joined(folder, e.name)).c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    EntryInfo info;
    if (info_of(h, info) && info.kind == EntryKind::kRegular && delete_open(h)) ++removed;
    CloseHandle(h);
  }
  return removed;
}

}  // namespace orvalis::io
