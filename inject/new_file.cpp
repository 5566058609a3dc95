#include "inject/new_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace orvalis::inject {

namespace {

constexpr size_t kPiece = size_t(1) << 20;
// Patches this close together are written as one.
constexpr uint64_t kGap = 4096;

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".NEW.inject-PID-RANDOM" beside NEW: no other run picks the same name.
std::string temp_name_for(const std::string& path) {
  std::random_device random;
  char tail[32];
  std::snprintf(tail, sizeof tail, "%08x%08x", random(), random());
  const std::string folder = folder_of(path);
  return (folder == "." ? "" : folder + "/") + "." + base_of(path) + ".inject-" +
         std::to_string(::getpid()) + "-" + tail;
}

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

// A whole file mapped for reading; data is null when it cannot be.
struct Mapped {
  const uint8_t* data = nullptr;
  uint64_t size;
  Mapped(int fd, uint64_t bytes) : size(bytes) {
    if (bytes == 0) return;
    void* p = ::mmap(nullptr, size_t(bytes), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (p != MAP_FAILED) data = static_cast<const uint8_t*>(p);
  }
  ~Mapped() {
    if (data != nullptr) ::munmap(const_cast<uint8_t*>(data), size_t(size));
  }
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
};

// DATA.0 read from the new file through the extents.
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
  if (fd_ >= 0) ::close(fd_);
  if (source_fd_ >= 0) ::close(source_fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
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
  size_ = uint64_t(st.st_size);
  const std::string folder = folder_of(path_);
#ifdef O_TMPFILE
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#endif
  if (fd_ < 0 && errno != ENOENT && errno != EACCES && errno != EROFS && errno != ENOSPC) {
    temp_ = temp_name_for(path_);
    fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) temp_.clear();
  }
  if (fd_ < 0) {
    why = "cannot make a file in " + folder + ": " + system_words();
    return false;
  }
  return true;
}

bool NewFile::copy(std::string& why) {
  const std::string folder = folder_of(path_);
  // The kernel copies (and shares blocks where the file system can); plain
  // reads and writes where it cannot.
  uint64_t done = 0;
  bool plain = false;
  std::vector<uint8_t> piece;
  while (done < size_) {
    if (abandoned_ || (cancelled_ && cancelled_())) {
      why = "interrupted";
      return false;
    }
    const size_t want = size_t(std::min<uint64_t>(size_ - done, 16 * kPiece));
    if (!plain) {
      loff_t in = loff_t(done), out = loff_t(done);
      const ssize_t n = ::copy_file_range(source_fd_, &in, fd_, &out, want, 0);
      if (n > 0) {
        done += uint64_t(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) break;  // the source ended early
      plain = true;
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
  // The file mapped for reading back; the patches still go in with writes,
  // which report a full disk where a mapping could not.
  if (view_ == nullptr && size_ != 0) {
    bool inside = true;
    for (const Extent& e : extents) inside = inside && e.at <= size_ && e.bytes <= size_ - e.at;
    void* p = inside ? ::mmap(nullptr, size_t(size_), PROT_READ, MAP_SHARED, fd_, 0) : MAP_FAILED;
    if (p != MAP_FAILED) view_ = static_cast<const uint8_t*>(p);
  }
  // Each patch placed as file pieces, in the order given (a later one wins).
  struct Piece {
    uint64_t at, bytes;
    const uint8_t* from;
    size_t order;
  };
  std::vector<Piece> pieces;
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
  // Pieces near each other go in with one write of up to about kPiece bytes,
  // the bytes between them as the file holds them. Pieces that overlap go
  // into the same write, so that the writes never overlap and may go in
  // side by side; without the mapping, each piece is its own write, in
  // their order.
  std::sort(pieces.begin(), pieces.end(), [&](const Piece& a, const Piece& b) {
    return view_ != nullptr ? a.at < b.at : a.order < b.order;
  });
  struct Run {
    size_t first, last;  // its pieces
    uint64_t start, end;
  };
  std::vector<Run> runs;
  for (size_t first = 0; first < pieces.size();) {
    const uint64_t start = pieces[first].at;
    uint64_t end = start + pieces[first].bytes;
    size_t last = first + 1;
    while (last < pieces.size() && view_ != nullptr &&
           (pieces[last].at < end || (pieces[last].at <= end + kGap && end - start < kPiece))) {
      end = std::max(end, pieces[last].at + pieces[last].bytes);
      ++last;
    }
    runs.push_back({first, last, start, end});
    first = last;
  }
  std::vector<std::string> failed(runs.size());
  std::vector<std::vector<uint8_t>> buffers(size_t(std::max(1, pool.workers)));
  const Pool writing = view_ != nullptr ? pool : Pool{};
  writing.each(runs.size(), [&](int worker, size_t k) {
    const Run& r = runs[k];
    std::vector<uint8_t>& run = buffers[size_t(worker)];
    run.assign(view_ != nullptr ? view_ + r.start : pieces[r.first].from,
               view_ != nullptr ? view_ + r.end : pieces[r.first].from + (r.end - r.start));
    std::sort(pieces.begin() + long(r.first), pieces.begin() + long(r.last),
              [](const Piece& a, const Piece& b) { return a.order < b.order; });
    for (size_t i = r.first; i < r.last; ++i)
      std::memcpy(run.data() + (pieces[i].at - r.start), pieces[i].from, size_t(pieces[i].bytes));
    if (!write_all_at(fd_, run.data(), run.size(), r.start))
      failed[k] = "cannot write to " + folder_of(path_) + ": " + system_words();
  });
  for (const std::string& f : failed)
    if (!f.empty()) {
      why = f;
      return false;
    }
  return true;
}

bool NewFile::same_outside(const std::vector<Extent>& extents, const std::vector<Span>& spans,
                           std::string& why) {
  // The spans as file offsets, in rising order.
  std::vector<Span> skip;
  for (const Span& s : spans)
    through_extents(extents, s.offset, s.length, [&](uint64_t at, uint64_t n, uint64_t) {
      skip.push_back({at, n});
      return true;
    });
  std::sort(skip.begin(), skip.end(),
            [](const Span& a, const Span& b) { return a.offset < b.offset; });
  struct stat st;
  if (::fstat(fd_, &st) != 0 || uint64_t(st.st_size) != size_) {
    why = "the new file is not as long as " + source_;
    return false;
  }
  // Both files mapped: compared where they lie, without copies.
  const Mapped mapped(fd_, view_ != nullptr ? 0 : size_), theirs(source_fd_, size_);
  const uint8_t* mine = view_ != nullptr ? view_ : mapped.data;
  if (size_ != 0 && (mine == nullptr || theirs.data == nullptr)) {
    why = "cannot read back the new file: " + system_words();
    return false;
  }
  size_t next = 0;  // the first span that may reach into this piece
  for (uint64_t pos = 0; pos < size_; pos += 16 * kPiece) {
    if (cancelled_ && cancelled_()) {
      why = "interrupted";
      return false;
    }
    const uint64_t end = std::min<uint64_t>(pos + 16 * kPiece, size_);
    for (uint64_t at = pos; at < end;) {
      while (next < skip.size() && skip[next].offset + skip[next].length <= at) ++next;
      if (next < skip.size() && skip[next].offset <= at) {  // inside a replaced span
        at = std::min(end, skip[next].offset + skip[next].length);
        continue;
      }
      const uint64_t stop = next < skip.size() ? std::min(end, skip[next].offset) : end;
      const uint8_t* a = mine + at;
      const uint8_t* b = theirs.data + at;
      if (std::memcmp(a, b, size_t(stop - at)) != 0) {
        size_t i = 0;
        while (a[i] == b[i]) ++i;
        why = "byte " + std::to_string(at + i) + " differs from " + source_ +
              " outside the pictures replaced";
        return false;
      }
      at = stop;
    }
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
  if (temp_.empty()) {
    // A file without a name gets one beside NEW, which then replaces NEW.
    temp_ = temp_name_for(path_);
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      temp_.clear();
      why = "cannot name " + path_ + ": " + system_words();
      return false;
    }
  }
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    why = "cannot name " + path_ + ": " + system_words();
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace orvalis::inject
