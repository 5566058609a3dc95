#pragma once
// Files written whole or not at all. The bytes go to a new temporary file in
// the folder of the file they will become, which then takes that file's name
// in one step (rename, or MoveFileEx on Windows): nobody ever sees a
// half-written file under the name, and whatever stood there before (a file,
// or a symbolic link planted by someone else) is replaced, never written
// through.
//
// Temporary names are ".NAME.PID-RANDOM.part" beside NAME: PID is the process
// that made it (so that a later run can tell a dead run's leftovers from a
// live one's), RANDOM 16 hexadecimal digits from the system's random source,
// so that nobody can plant a link where the next one will be made; and they
// are created only where no entry stands yet (O_CREAT | O_EXCL | O_NOFOLLOW).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace orvalis {

// Writes all size bytes to fd, going on after an interruption. false with
// errno set (EIO for a write that took nothing).
bool write_all(int fd, const uint8_t* data, size_t size);

// The folder that holds the file path names: "." for a bare name.
std::string folder_of(const std::string& path);

#if defined(__linux__)
// Names the file without a name open at fd `name`, where nothing stands yet:
// from the descriptor itself (kernels from 6.10 on allow its opener that
// without privilege), else through its /proc path, which costs a lookup of
// four names more. descriptor_refused (or null): set once the descriptor's
// way was refused and the /proc path served; while set, only that is tried.
// -1 with errno set; EEXIST: the name is taken.
int link_unnamed(int fd, const std::string& name, std::atomic<bool>* descriptor_refused = nullptr);
#endif

// A fresh temporary name beside path (in path's folder).
std::string temp_name_beside(const std::string& path);

// Creates a new temporary file beside path, open for writing in binary mode.
// Answers its descriptor and name, or -1 with errno set. A name that is
// taken is drawn again; an existing entry is never opened.
int create_temp_beside(const std::string& path, std::string& temp);

// Moves temp over path in one step, replacing a file or a symbolic link that
// stands there. false with errno set; temp is then still there.
bool replace_with_temp(const std::string& temp, const std::string& path);

// Whether an entry stands at path that no file may replace: one that is
// neither a regular file nor a symbolic link (a FIFO, a device, a folder).
// Looked at without opening it, so that a FIFO does not block.
bool special_entry_at(const std::string& path);

// Someone who removes temporary files when the process is interrupted (the
// command-line tool's signal guard), told of each one while it exists.
class TempWatch {
 public:
  virtual ~TempWatch() = default;
  // Runs `make`, which creates a temporary file and sets `temp` to its name,
  // and keeps that name while the file exists. false, with nothing made, when
  // `make` fails or the process is being interrupted.
  virtual bool made(std::string& temp, const std::function<bool(std::string&)>& make) = 0;
  // The file's bytes are written; it is about to take its name.
  virtual void written(const std::string& /*temp*/) {}
  // The bytes of a file without a name are written; it is about to take the
  // name path (or a temporary name beside it, told to made, when an entry
  // stands there). Nothing is left of it when the process is interrupted.
  virtual void written_unnamed(const std::string& /*path*/) {}
  // Runs `finish`, which renames or removes temp, and forgets the name.
  // Answers what `finish` answered; false without running it when the
  // process is being interrupted.
  virtual bool finished(const std::string& temp, const std::function<bool()>& finish) = 0;
};

// Writes size bytes to path through a temporary file beside it, told to
// `watch` when there is one. false with errno set when anything fails; the
// temporary file is gone then and path as it was.
bool write_whole_file(const std::string& path, const uint8_t* data, size_t size, TempWatch* watch);

// write_whole_file for a file of `head`, then `count` rows of `stride` bytes
// from `rows`, the last row first (as a BMP file holds a picture whose rows
// are given top row first); on POSIX in as few writes as the system takes,
// without copying the rows together. Unlike write_whole_file, an entry at path
// that no file may replace (special_entry_at) is left as it is: false with
// errno EEXIST, and nothing is left. A file or a symbolic link there is
// replaced. On Linux the bytes go to a file without a name (O_TMPFILE) that
// takes path's name once whole, where the system allows it; `watch` then
// hears of a temporary name only when an entry stands at path.
bool write_bottom_up_file(const std::string& path, const uint8_t* head, size_t head_size,
                          const uint8_t* rows, size_t stride, size_t count, TempWatch* watch);

// The same for a body that already holds the rows in the file's order: `head`
// and `body` in one write. Two whole pieces are copied in faster than a
// piece a row.
bool write_head_and_body_file(const std::string& path, const uint8_t* head, size_t head_size,
                              const uint8_t* body, size_t body_size, TempWatch* watch);

// Whether file_name (no folder) has the form of a temporary name; pid: the
// process that made it.
bool parse_temp_name(const std::string& file_name, long& pid);

}  // namespace orvalis
