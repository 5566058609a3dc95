#include "inject/new_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "inject/runs_sort.h"
#include "io/file_system.h"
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

bool write_all_at(int fd, const uint8_t* data, size_t size, uint64_t at) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
    at += uint64_t(n);
  }
  return true;
}

size_t read_all_at(int fd, uint8_t* data, size_t size, uint64_t at) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, data + done, size - done, off_t(at + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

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
      const size_t n = read_all_at(fd_, dest + into, size_t(piece), at);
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
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

NewFile::~NewFile() {
  abandoned_ = true;
  if (copying_.joinable()) copying_.join();
  if (view_ != nullptr) ::munmap(const_cast<uint8_t*>(view_), size_t(size_));
  if (source_fd_ >= 0) ::close(source_fd_);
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
  source_fd_ = ::open(source_.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (source_fd_ < 0 || ::fstat(source_fd_, &st) != 0) {
    why = "cannot read " + source_ + ": " + system_words();
    return false;
  }
  // The source is read, never mapped: a source that shrank under a mapping
  // would end the run by SIGBUS, with the new file half made.
  size_ = uint64_t(st.st_size);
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
  // The kernel copies (and shares blocks where the file system can); between
  // two file systems, it moves the pages with sendfile; plain writes from the
  // source where neither goes.
  enum class Way { kCopyRange, kSendfile, kPlain } way = Way::kCopyRange;
  uint64_t done = 0;
  std::vector<uint8_t> piece;
  while (done < size_) {
    if (abandoned_ || (cancelled_ && cancelled_())) {
      why = "interrupted";
      return false;
    }
    const size_t want = size_t(std::min<uint64_t>(size_ - done, 16 * kPiece));
    if (way == Way::kCopyRange) {
      loff_t in = loff_t(done), out = loff_t(done);
      const ssize_t n = ::copy_file_range(source_fd_, &in, fd_, &out, want, 0);
      if (n > 0) {
        done += uint64_t(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) break;  // the source ended early
      // sendfile writes where the new file's offset stands.
      way = ::lseek(fd_, off_t(done), SEEK_SET) == off_t(done) ? Way::kSendfile : Way::kPlain;
    }
    if (way == Way::kSendfile) {
      off_t in = off_t(done);
      const ssize_t n = ::sendfile(fd_, source_fd_, &in, want);
      if (n > 0) {
        done += uint64_t(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) break;
      way = Way::kPlain;
    }
    piece.resize(want);
    const size_t got = read_all_at(source_fd_, piece.data(), want, done);
    if (got == 0) break;
    if (!write_all_at(fd_, piece.data(), got, done)) {
      why = "cannot write to " + folder + ": " + system_words();
      return false;
    }
    done += got;
  }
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
  // The file mapped for reading back, but on tmpfs, where taking down a
  // mapping of its small pages costs more than reading them.
  if (view_ == nullptr && !small_pages_ && size_ != 0 && inside_) {
    void* p = ::mmap(nullptr, size_t(size_), PROT_READ, MAP_SHARED, fd_, 0);
    if (p != MAP_FAILED) view_ = static_cast<const uint8_t*>(p);
  }
  void* writable = in_place_ && size_ != 0 && inside_
                       ? ::mmap(nullptr, size_t(size_), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0)
                       : MAP_FAILED;
  if (writable != MAP_FAILED) {
    // The copy has written every byte of the file: on tmpfs it has every
    // page it will have; on ext2, 3 and 4, which share no block between
    // files, every block is given or held for it (delayed allocation), and
    // overwriting takes no new one. Stores into the pages cannot find the
    // file system full, so the pieces are copied into the mapping, the runs
    // side by side on the pool's workers (writes to one file would take
    // turns in the kernel).
    uint8_t* mine = static_cast<uint8_t*>(writable);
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
    ::munmap(writable, size_t(size_));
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
  if (read_all_at(source_fd_, run.data(), run.size(), start) != run.size()) {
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
  // The spans as file offsets, in rising order.
  std::vector<Span> skip;
  for (const Span& s : spans)
    through_extents(extents, s.offset, s.length, [&](uint64_t at, uint64_t n, uint64_t) {
      skip.push_back({at, n});
      return true;
    });
  stable_sort_runs(skip, [](const Span& s) { return s.offset; });
  struct stat st;
  if (::fstat(fd_, &st) != 0 || uint64_t(st.st_size) != size_) {
    why = "the new file is not as long as " + source_;
    return false;
  }
  // Each piece of the file on a worker, the new file where it lies mapped
  // or read back, the source read; the first byte that differs in each,
  // none: UINT64_MAX.
  constexpr uint64_t kCompared = kPiece / 4;
  const size_t count = size_t((size_ + kCompared - 1) / kCompared);
  std::vector<uint64_t> differs(count, UINT64_MAX);
  struct Buffers {
    std::unique_ptr<uint8_t[]> mine, theirs;
  };
  std::vector<Buffers> buffers(size_t(std::max(1, pool.workers)));
  std::atomic<bool> stopped{false}, unread{false}, short_source{false};
  Pool comparing = pool;
  comparing.open = [] { return std::unique_ptr<Archive>(); };  // no stream is read
  comparing.each(count, [&](int worker, size_t k) {
    if (stopped || (cancelled_ && cancelled_())) {
      stopped = true;
      return;
    }
    const uint64_t pos = k * kCompared, end = std::min<uint64_t>(pos + kCompared, size_);
    // The first span that may reach into this piece; none of it outside
    // the spans, nothing to read.
    size_t next = size_t(
        std::lower_bound(skip.begin(), skip.end(), pos,
                         [](const Span& a, uint64_t at) { return a.offset + a.length <= at; }) -
        skip.begin());
    if (next < skip.size() && skip[next].offset <= pos &&
        skip[next].offset + skip[next].length >= end)
      return;
    Buffers& b = buffers[size_t(worker)];
    if (!b.theirs) b.theirs.reset(new uint8_t[kCompared]);
    if (read_all_at(source_fd_, b.theirs.get(), size_t(end - pos), pos) != end - pos) {
      short_source = true;
      return;
    }
    // Both from the piece's first byte on: byte `at` of the file is at - pos.
    const uint8_t* theirs = b.theirs.get();
    const uint8_t* mine = view_ != nullptr ? view_ + pos : nullptr;
    if (mine == nullptr) {
      if (!b.mine) b.mine.reset(new uint8_t[kCompared]);
      if (read_all_at(fd_, b.mine.get(), size_t(end - pos), pos) != end - pos) {
        unread = true;
        return;
      }
      mine = b.mine.get();
    }
    for (uint64_t at = pos; at < end;) {
      while (next < skip.size() && skip[next].offset + skip[next].length <= at) ++next;
      if (next < skip.size() && skip[next].offset <= at) {  // inside a replaced span
        at = std::min(end, skip[next].offset + skip[next].length);
        continue;
      }
      const uint64_t stop = next < skip.size() ? std::min(end, skip[next].offset) : end;
      const uint8_t* a = mine + (at - pos);
      const uint8_t* b = theirs + (at - pos);
      if (std::memcmp(a, b, size_t(stop - at)) != 0) {
        size_t i = 0;
        while (a[i] == b[i]) ++i;
        differs[k] = at + i;
        return;
      }
      at = stop;
    }
  });
  if (stopped) {
    why = "interrupted";
    return false;
  }
  if (short_source) {
    why = "cannot read " + source_ + ": it is shorter than it was, or unreadable";
    return false;
  }
  if (unread) {
    why = "cannot read back the new file: " + system_words();
    return false;
  }
  for (uint64_t at : differs)
    if (at != UINT64_MAX) {
      why = "byte " + std::to_string(at) + " differs from " + source_ +
            " outside the pictures replaced";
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
