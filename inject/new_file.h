#pragma once
// NEW, the copy of SOURCE that receives the edited pictures. It is a pending
// file (io/pending_file.h): made without a name in NEW's folder where the
// file system has such files, else under a temporary name that the sweep of
// a later run removes should this one be killed, so that nothing of it is
// left when the run fails or is interrupted; it takes NEW's name only in
// commit(), once it is whole and verified. SOURCE is only ever read.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "extract/archive.h"
#include "inject/merge.h"
#include "inject/pool.h"
#include "io/pending_file.h"

namespace orvalis::inject {

// Where DATA.0's bytes lie in the file that holds it: all of a DATA.0 file,
// or the extents of an ISO 9660 image, in order.
struct Extent {
  uint64_t at;  // in the file
  uint64_t bytes;
};

// new bytes for [offset, offset + length) of DATA.0
struct Patch {
  uint64_t offset;
  const uint8_t* bytes;
  uint32_t length;
};

// Whether `a` and `b` name the same file (through a link too). false when
// either does not exist.
bool same_file(const std::string& a, const std::string& b);

class NewFile {
 public:
  // cancelled: asked between pieces of work; true ends the work as a failure.
  explicit NewFile(std::function<bool()> cancelled) : cancelled_(std::move(cancelled)) {}
  ~NewFile();  // removes the file unless it was committed
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Copies the whole of `source` into a new file in the folder of `path`.
  // Where the bytes pass through the tool's memory (on tmpfs and ext2/3/4,
  // which share no block between files, so that the kernel's copy costs the
  // same; and where the kernel cannot copy), the digest of each kBlock bytes
  // is kept as they pass: same_outside then reads SOURCE again only in the
  // blocks that hold replaced bytes. 8 bytes a block: 3 MB for 1.5 GB.
  bool create(const std::string& source, const std::string& path, std::string& why);
  // The same, the copy made on a thread of its own while the caller goes on
  // with other work; copied() waits for it and says how it ended.
  void begin(const std::string& source, const std::string& path);
  bool copied(std::string& why);
  // Writes the patches into DATA.0's bytes, placed through the extents; a
  // later patch wins where two overlap. It reads no stream of DATA.0. Where
  // in_place(), the pool's workers store the patches side by side; elsewhere
  // one thread writes them (with no pool given, it may run beside other work).
  bool apply(const std::vector<Extent>& extents, const std::vector<Patch>& patches,
             std::string& why, const Pool& pool = {});
  // apply in two halves: place works out where the patches go (it needs no
  // byte of the copy, so it may run while the copy is made); write_placed,
  // once copied(), writes them. The patches' bytes must last until then.
  bool place(const std::vector<Extent>& extents, const std::vector<Patch>& patches,
             std::string& why);
  bool write_placed(std::string& why, const Pool& pool = {});
  // The new file is on tmpfs or ext2/3/4, where apply stores the patches
  // into its pages.
  bool in_place() const;

  static constexpr uint64_t kBlock = 4096;
  // Every byte outside the spans of DATA.0 (placed through the extents) is
  // the source's, compared in pieces on the pool's workers: every block of
  // the new file that holds a byte outside the spans is read back; one that
  // holds no replaced byte is held against the digest the copy kept of it,
  // and the source is read only for the others (or for all, without
  // digests). false with `why` naming the first byte that is not.
  bool same_outside(const std::vector<Extent>& extents, const std::vector<Span>& spans,
                    std::string& why, const Pool& pool = {});
  // DATA.0 as the new file holds it, for the extractors.
  std::unique_ptr<Archive> data(const std::vector<Extent>& extents) const;
  // Names the file `path`, replacing the file or link that had that name,
  // whose permissions it keeps (unless cancelled). Anything else standing
  // there (a FIFO, a device) stays, and commit fails.
  bool commit(std::string& why);

 private:
  std::function<bool()> cancelled_;
  std::string source_, path_;
  io::PendingFile file_;
  int fd_ = -1;  // file_'s, until it is committed
  int source_fd_ = -1;
  uint64_t size_ = 0;
  const uint8_t* view_ = nullptr;  // the new file mapped for reading, once apply has run
  bool in_place_ = false;          // on tmpfs or ext2/3/4
  bool small_pages_ = false;       // on tmpfs
  std::thread copying_;
  // The mapping the stores went through, taken down with the file: where
  // the process ends at once, by the system, which takes down a process's
  // mappings at its end without asking its other processors to forget them
  // (on tmpfs, of small pages, a munmap took milliseconds).
  uint8_t* stored_view_ = nullptr;
  std::atomic<bool> abandoned_{false};  // the file is being destroyed: stop copying
  bool begun_ = false;                  // whole (or failed, with begun_why_)
  std::string begun_why_;
  // The digest of each kBlock bytes of the source, as the copy read them;
  // empty unless every byte passed through the copy's buffer.
  std::vector<uint64_t> digests_;

  // Where a patch's bytes go in the file; `order` its place among them.
  struct Piece {
    uint64_t at, bytes;
    const uint8_t* from;
    size_t order;
  };

  // Pieces near each other, written together: pieces_[first, last), the
  // file's bytes [start, end).
  struct Run {
    size_t first, last;
    uint64_t start, end;
  };
  // placed in order of `at`; write_placed puts each run's own in their
  // patches' order
  std::vector<Piece> pieces_;
  std::vector<Run> runs_;
  bool inside_ = false;  // the extents lie inside the file

  bool open_files(std::string& why);
  bool copy(std::string& why);
  // Writes [start, end) of the file: pieces[first, last) over the source's
  // bytes, read into `run` (where they overlap, a later piece wins).
  bool write_run(std::vector<Piece>& pieces, size_t first, size_t last, uint64_t start,
                 uint64_t end, std::vector<uint8_t>& run, std::string& why);
};

}  // namespace orvalis::inject
