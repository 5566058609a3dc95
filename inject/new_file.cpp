#include "inject/new_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "inject/outside_check.h"
#include "inject/runs_sort.h"
#include "io/file_system.h"
#include "io/files.h"
#include "io/temp_name.h"

namespace orvalis::inject {

namespace {

constexpr size_t kPiece = size_t(1) << 20;
// Patches this close together are written as one.
constexpr uint64_t kGap = 4096;

using io::folder_of;

std::string system_words() {
  return std::strerror(errno);
}

using io::read_at;
using io::write_all_at;

// Calls place(file offset, length, offset in the piece) for each part of
// [offset, offset + length) of DATA.0 as the extents lay it out. false when
// some of it lies past DATA.0's end.
template <typename Place>
bool through_extents(const std::vector<Extent>& extents, uint64_t offset, uint64_t length,
                     Place&& place) {
  uint64_t start = 0, done = 0;
  for (const Extent& e : extents) {
    if (done == length) break;
    const uint64_t at = offset + done;
    if (at < start + e.bytes) {
      const uint64_t piece = std::min(length - done, start + e.bytes - at);
      if (!place(e.at + (at - start), piece, done)) return false;
      done += piece;
    }
    start += e.bytes;
  }
  return done == length;
}

// DATA.0 read from the new file through the extents: from its mapping when
// it has one, else with reads.
class FdArchive : public Archive {
 public:
  FdArchive(int fd, const uint8_t* view, std::vector<Extent> extents)
      : fd_(fd), view_(view), extents_(std::move(extents)) {}
  size_t read_at(uint64_t offset, uint8_t* dest, size_t length) override {
    size_t got = 0;
    uint64_t total = 0;
    for (const Extent& e : extents_) total += e.bytes;
    if (offset >= total) return 0;
    length = size_t(std::min<uint64_t>(length, total - offset));
    through_extents(extents_, offset, length, [&](uint64_t at, uint64_t piece, uint64_t into) {
      if (view_ != nullptr) {  // apply checked that the extents lie inside the file
        std::memcpy(dest + into, view_ + at, size_t(piece));
        got += size_t(piece);
        return true;
      }
      const size_t n = io::read_at(fd_, dest + into, size_t(piece), at);
      got += n;
      return n == piece;
    });
    return got;
  }

 private:
  int fd_;
  const uint8_t* view_;
  std::vector<Extent> extents_;
};

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  io::EntryInfo ia, ib;
  if (!io::entry_at(a, true, ia) || !io::entry_at(b, true, ib)) return false;
  return ia.device == ib.device && ia.inode == ib.inode;
}

NewFile::~NewFile() {
  abandoned_ = true;
  if (copying_.joinable()) copying_.join();
  if (view_ != stored_view_) io::unmap_file(const_cast<uint8_t*>(view_), size_);
  io::unmap_file(stored_view_, size_);
  if (source_fd_ >= 0) io::close_file(source_fd_);
}

bool NewFile::create(const std::string& source, const std::string& path, std::string& why) {
  source_ = source;
  path_ = path;
  return open_files(why) && copy(why);
}

void NewFile::begin(const std::string& source, const std::string& path) {
  source_ = source;
  path_ = path;
  if (!open_files(begun_why_)) return;
  copying_ = std::thread([this] { begun_ = copy(begun_why_); });
}

bool NewFile::copied(std::string& why) {
  if (copying_.joinable()) copying_.join();
  if (!begun_) why = begun_why_;
  return begun_;
}

bool NewFile::open_files(std::string& why) {
  source_fd_ = io::open_for_reading(source_);
  io::EntryInfo st;
  if (source_fd_ < 0 || !io::entry_of(source_fd_, st)) {
    why = "cannot read " + source_ + ": " + system_words();
    return false;
  }
  // The source is read, never mapped: a source that shrank under a mapping
  // would end the run by SIGBUS, with the new file half made.
  size_ = st.size;
  if (!file_.create(path_, true, true)) {
    why = "cannot make a file in " + folder_of(path_) + ": " + system_words();
    return false;
  }
  fd_ = file_.fd();
  const io::FileSystem kind = io::file_system_of(fd_);
  small_pages_ = kind == io::FileSystem::kTmpfs;
  in_place_ = small_pages_ || kind == io::FileSystem::kExt;
  return true;
}

bool NewFile::copy(std::string& why) {
  const std::string folder = folder_of(path_);
  // The kernel copies where it may share blocks (and where the bytes need
  // not pass through the tool); elsewhere, and where it cannot, writes from a
  // buffer, whose blocks' digests are kept. Pieces of 256 KiB stay in the
  // processor's cache between the read, the digest and the write.
  bool in_kernel = !in_place_;
  bool digested = !in_kernel;
  digests_.clear();
  if (digested) digests_.reserve(size_t(size_ / kBlock + 1));
  uint64_t done = 0;
  std::vector<uint8_t> piece;
  while (done < size_) {
    if (abandoned_ || (cancelled_ && cancelled_())) {
      why = "interrupted";
      return false;
    }
    if (in_kernel) {
      const size_t want = size_t(std::min<uint64_t>(size_ - done, 16 * kPiece));
      const long n = io::copy_in_kernel(source_fd_, fd_, done, want);
      if (n > 0) {
        done += uint64_t(n);
        continue;
      }
      if (n == 0) break;  // the source ended early
      in_kernel = false;
      digested = done == 0;
      if (digested) digests_.reserve(size_t(size_ / kBlock + 1));
    }
    const size_t want = size_t(std::min<uint64_t>(size_ - done, kPiece / 4));
    piece.resize(want);
    const size_t got = read_at(source_fd_, piece.data(), want, done);
    if (got == 0) break;
    if (!write_all_at(fd_, piece.data(), got, done)) {
      why = "cannot write to " + folder + ": " + system_words();
      return false;
    }
    // Whole blocks but at the source's end (read_at stops short only there,
    // or after an error).
    if (got % kBlock != 0 && done + got != size_) digested = false;
    if (digested)
      for (size_t at = 0; at < got; at += kBlock)
        digests_.push_back(block_digest(piece.data() + at, std::min<size_t>(kBlock, got - at)));
    done += got;
  }
  if (!digested) digests_.clear();
  if (done != size_) {
    why = "cannot copy " + source_ + ": it ended after " + std::to_string(done) + " bytes";
    return false;
  }
  return true;
}

bool NewFile::apply(const std::vector<Extent>& extents, const std::vector<Patch>& patches,
                    std::string& why, const Pool& pool) {
  return place(extents, patches, why) && write_placed(why, pool);
}

bool NewFile::place(const std::vector<Extent>& extents, const std::vector<Patch>& patches,
                    std::string& why) {
  inside_ = true;
  for (const Extent& e : extents) inside_ = inside_ && e.at <= size_ && e.bytes <= size_ - e.at;
  // Each patch placed as file pieces, in the order given (a later one wins).
  std::vector<Piece>& pieces = pieces_;
  pieces.clear();
  pieces.reserve(patches.size());  // one piece a patch but where it crosses extents
  runs_.clear();
  for (const Patch& p : patches) {
    const bool placed =
        through_extents(extents, p.offset, p.length, [&](uint64_t at, uint64_t n, uint64_t into) {
          if (at + n > size_) return false;
          pieces.push_back({at, n, p.bytes + into, pieces.size()});
          return true;
        });
    if (!placed) {
      why = "cannot write to " + folder_of(path_) + ": " + system_words();
      return false;
    }
  }
  // Runs of pieces near each other, of up to about kPiece bytes; pieces that
  // overlap are in the same run.
  stable_sort_runs(pieces, [](const Piece& p) { return p.at; });
  std::vector<Run>& runs = runs_;
  for (size_t first = 0; first < pieces.size();) {
    Run r{first, first + 1, pieces[first].at, pieces[first].at + pieces[first].bytes};
    while (r.last < pieces.size() &&
           (pieces[r.last].at < r.end ||
            (pieces[r.last].at <= r.end + kGap && r.end - r.start < kPiece))) {
      r.end = std::max(r.end, pieces[r.last].at + pieces[r.last].bytes);
      ++r.last;
    }
    runs.push_back(r);
    first = r.last;
  }
  return true;
}

bool NewFile::write_placed(std::string& why, const Pool& pool) {
  std::vector<Piece>& pieces = pieces_;
  const std::vector<Run>& runs = runs_;
  uint8_t* writable = in_place_ && size_ != 0 && inside_ ? io::map_file(fd_, size_, true) : nullptr;
  // The file mapped for reading back: through the stores' mapping where
  // there is one (below); else one of its own, but on tmpfs, where taking
  // down a mapping of its small pages costs more than reading them.
  if (view_ == nullptr && writable == nullptr && !small_pages_ && size_ != 0 && inside_)
    view_ = io::map_file(fd_, size_, false);
  if (writable != nullptr) {
    // The copy has written every byte of the file: on tmpfs it has every
    // page it will have; on ext2, 3 and 4, which share no block between
    // files, every block is given or held for it (delayed allocation), and
    // overwriting takes no new one. Stores into the pages cannot find the
    // file system full, so the pieces are copied into the mapping, the runs
    // side by side on the pool's workers (writes to one file would take
    // turns in the kernel).
    uint8_t* mine = writable;
    std::atomic<bool> stopped{false};
    Pool storing = pool;
    storing.open = [] { return std::unique_ptr<Archive>(); };  // no stream is read
    storing.each(runs.size(), [&](int, size_t k) {
      if (stopped || (cancelled_ && cancelled_())) {
        stopped = true;
        return;
      }
      const Run& r = runs[k];
      std::sort(pieces.begin() + long(r.first), pieces.begin() + long(r.last),
                [](const Piece& a, const Piece& b) { return a.order < b.order; });
      for (size_t i = r.first; i < r.last; ++i)
        std::memcpy(mine + pieces[i].at, pieces[i].from, size_t(pieces[i].bytes));
    });
    // The stores are in the file's pages, where its reads find them; the
    // checks read the file through the same mapping where they have none.
    stored_view_ = writable;
    if (view_ == nullptr) view_ = writable;
    if (stopped) why = "interrupted";
    return !stopped;
  }
  // Elsewhere each run is one write, the bytes between its pieces the
  // source's. The writes to one file take turns in the kernel, so one thread
  // makes them all.
  std::vector<uint8_t> run;
  for (const Run& r : runs) {
    if (cancelled_ && cancelled_()) {
      why = "interrupted";
      return false;
    }
    if (!write_run(pieces, r.first, r.last, r.start, r.end, run, why)) return false;
  }
  return true;
}

bool NewFile::in_place() const {
  return in_place_;
}

bool NewFile::write_run(std::vector<Piece>& pieces, size_t first, size_t last, uint64_t start,
                        uint64_t end, std::vector<uint8_t>& run, std::string& why) {
  run.resize(size_t(end - start));
  if (read_at(source_fd_, run.data(), run.size(), start) != run.size()) {
    why = "cannot read " + source_ + " from byte " + std::to_string(start) +
          " on: it is shorter than it was, or unreadable";
    return false;
  }
  std::sort(pieces.begin() + long(first), pieces.begin() + long(last),
            [](const Piece& a, const Piece& b) { return a.order < b.order; });
  for (size_t i = first; i < last; ++i)
    std::memcpy(run.data() + (pieces[i].at - start), pieces[i].from, size_t(pieces[i].bytes));
  if (write_all_at(fd_, run.data(), run.size(), start)) return true;
  why = "cannot write to " + folder_of(path_) + ": " + system_words();
  return false;
}

bool NewFile::same_outside(const std::vector<Extent>& extents, const std::vector<Span>& spans,
                           std::string& why, const Pool& pool) {
  // The spans as file offsets.
  std::vector<Span> at_in_file;
  for (const Span& s : spans)
    through_extents(extents, s.offset, s.length, [&](uint64_t at, uint64_t n, uint64_t) {
      at_in_file.push_back({at, n});
      return true;
    });
  const ReplacedSpans skip(std::move(at_in_file));
  io::EntryInfo st;
  if (!io::entry_of(fd_, st) || st.size != size_) {
    why = "the new file is not as long as " + source_;
    return false;
  }
  const bool digested = !digests_.empty() && digests_.size() == (size_ + kBlock - 1) / kBlock;
  const PieceCheck check{skip, source_fd_, digested ? &digests_ : nullptr, kBlock};
  // Each piece of the file on a worker, the new file where it lies mapped
  // or read back.
  constexpr uint64_t kCompared = kPiece / 4;
  static_assert(kCompared % kBlock == 0, "the pieces are whole blocks");
  const size_t count = size_t((size_ + kCompared - 1) / kCompared);
  std::vector<PieceFound> found(count);
  struct Buffers {
    std::unique_ptr<uint8_t[]> mine, theirs;
  };
  std::vector<Buffers> buffers(size_t(pool.workers()));
  std::atomic<bool> stopped{false}, unread{false};
  Pool comparing = pool;
  comparing.open = [] { return std::unique_ptr<Archive>(); };  // no stream is read
  comparing.each(count, [&](int worker, size_t k) {
    if (stopped || (cancelled_ && cancelled_())) {
      stopped = true;
      return;
    }
    const uint64_t pos = k * kCompared, end = std::min<uint64_t>(pos + kCompared, size_);
    // None of it outside the spans: nothing to read.
    if (skip.covered(pos, end) == end - pos) return;
    Buffers& b = buffers[size_t(worker)];
    const uint8_t* mine = view_ != nullptr ? view_ + pos : nullptr;
    if (mine == nullptr) {
      if (!b.mine) b.mine.reset(new uint8_t[kCompared]);
      if (read_at(fd_, b.mine.get(), size_t(end - pos), pos) != end - pos) {
        unread = true;
        return;
      }
      mine = b.mine.get();
    }
    if (!b.theirs) b.theirs.reset(new uint8_t[kCompared]);
    found[k] = check_piece(check, mine, b.theirs.get(), pos, end);
  });
  if (stopped) {
    why = "interrupted";
    return false;
  }
  for (const PieceFound& f : found)
    if (f.short_source) {
      why = "cannot read " + source_ + ": it is shorter than it was, or unreadable";
      return false;
    }
  if (unread) {
    why = "cannot read back the new file: " + system_words();
    return false;
  }
  for (const PieceFound& f : found)
    if (f.differs != UINT64_MAX) {
      why = "byte " + std::to_string(f.differs) + " differs from " + source_ +
            " outside the pictures replaced";
      return false;
    }
  for (const PieceFound& f : found)
    if (f.moved != UINT64_MAX) {
      why = source_ + " changed while the new file was made (the " + std::to_string(kBlock) +
            " bytes from byte " + std::to_string(f.moved) + " on)";
      return false;
    }
  return true;
}

std::unique_ptr<Archive> NewFile::data(const std::vector<Extent>& extents) const {
  return std::make_unique<FdArchive>(fd_, view_, extents);
}

bool NewFile::commit(std::string& why) {
  if (cancelled_ && cancelled_()) {
    why = "interrupted";
    return false;
  }
  file_.whole();
  io::PendingFile::Replace how;
  how.refuse_special = true;
  how.keep_mode = true;
  errno = 0;
  if (!file_.replace(how)) {
    why = "cannot name " + path_ + ": " +
          (errno == EEXIST ? "it is not a file (a FIFO or a device, say)" : system_words());
    return false;
  }
  fd_ = -1;
  return true;
}

}  // namespace orvalis::inject
