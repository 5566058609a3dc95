#pragma once
// A file being written, that takes the name it is for (its target) only once
// whole, in one step: nobody ever sees a half-written file under the name,
// and whatever stood there (a file, or a symbolic link planted by someone
// else) is replaced, never written through. Unless it takes its name, it is
// removed: when its owner lets it go, and when a signal ends the process
// (interrupts.h).
//
// It is made without a name in the target's folder where the system has such
// files (Linux's O_TMPFILE), so that nothing of it can outlive the process;
// else, and whenever it must stand beside an older file for a while, under a
// temporary name beside the target (temp_name.h), created only where nothing
// stands (O_CREAT | O_EXCL | O_NOFOLLOW), entered in the registry of what an
// interrupt removes, and locked while it stands (flock), so that the sweep of
// stale temporary files (sweep.h) of any run, in any PID namespace, leaves it
// alone.
//
// The system's side lives in one file per system (system_posix.cpp,
// system_windows.cpp).
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvalis::io {

// Writes all size bytes to fd, going on after an interruption. false with
// errno set (EIO for a write that took nothing).
bool write_all(int fd, const uint8_t* data, size_t size);

// Whether an entry stands at path that no file may replace: one that is
// neither a regular file nor a symbolic link (a FIFO, a device, a folder).
// Looked at without opening it, so that a FIFO does not block.
bool special_entry_at(const std::string& path);

// A file's bytes in pieces: at(context, i) for i below count.
struct Piece {
  const uint8_t* data;
  size_t size;
};
struct Pieces {
  size_t count;
  Piece (*at)(const void* context, size_t i);
  const void* context;
};
// One piece as Pieces, for as long as `piece` lives.
inline Pieces one_piece(const Piece& piece) {
  return {1, [](const void* p, size_t) { return *static_cast<const Piece*>(p); }, &piece};
}

// Which file stands somewhere, and when it was last written: so that a file
// another run has put under the same name since is told apart.
struct FileStamp {
  uint64_t device = 0, inode = 0;
  int64_t seconds = 0;
  long nanoseconds = 0;
};

// Removes path only while it is the file of that stamp. Answers whether it did.
bool remove_if_stamped(const std::string& path, const FileStamp& stamp);

class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile() { discard(); }
  PendingFile(PendingFile&& other) noexcept { *this = std::move(other); }
  PendingFile& operator=(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Makes an empty file in target's folder, open for writing (read_write:
  // and for reading), without a name where the system has such files and
  // `unnamed` allows it, else under a temporary name. false with errno set.
  bool create(const std::string& target, bool unnamed, bool read_write = false);
  bool open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Its temporary name, when it has one.
  const std::string& temp() const { return temp_; }
  const std::string& target() const { return target_; }

  // Appends the pieces. false with errno set.
  bool write(const Pieces& pieces);
  bool write(const uint8_t* data, size_t size) { return write(one_piece({data, size})); }
  // Which file it is and when it was written: taken after the last write.
  bool stamp(FileStamp& out) const;
  // All its bytes are written: it is about to take its name (a test may
  // pause here: test_pause.h, by the target's name).
  void whole() const;

  enum class Link {
    kNamed,    // it is the target now, closed
    kTaken,    // something stands at the target; the file is still pending
    kRefused,  // the system will not name a file without a name (it never
               // will, in this process): it is gone; write the bytes again
    kFailed,   // errno set; it is gone
  };
  // Gives it the target's name only where nothing stands yet.
  Link link_new();
  // Gives it a temporary name beside the target (where it has none), so
  // that it may wait there to replace what stands at the target: kTaken, or
  // kRefused or kFailed as above.
  Link name_beside();

  struct Replace {
    // An entry that no file may replace (special_entry_at) stays: false with
    // errno EEXIST.
    bool refuse_special = true;
    // A regular file replaced passes its permissions on to the new one.
    bool keep_mode = false;
    // Where the file system pays for it (ext4, where a rename over a file
    // starts writing the new file's data out), the two names are swapped
    // and the older file removed.
    bool swap = false;
  };
  // Moves it over whatever stands at the target, in one step, and closes it.
  // false with errno set; it is gone then (and, when only the close failed,
  // the target too).
  bool replace(const Replace& how);

  // Closes and removes it, unless it has taken its name.
  void discard();

 private:
  std::string target_, temp_;
  int fd_ = -1;
  int entry_ = -1;  // where the temporary name is entered (interrupts.h)

  bool create_named(bool read_write);
  bool close_checked();
};

// Writes the pieces to path through a pending file, the one writer of whole
// files. unnamed: without a name first, where the system has such files.
// how.refuse_special: an entry there that no file may replace stays, and
// false with errno EEXIST. false with errno set when anything fails; nothing
// is left then and path is as it was.
bool write_file(const std::string& path, const Pieces& pieces, bool unnamed,
                const PendingFile::Replace& how);
inline bool write_file(const std::string& path, const uint8_t* data, size_t size, bool unnamed,
                       const PendingFile::Replace& how) {
  return write_file(path, one_piece({data, size}), unnamed, how);
}

}  // namespace orvalis::io
