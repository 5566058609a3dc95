#include "cli/inject_patch.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#include "cli/extent_archive.h"
#include "cli/file_identity.h"
#include "cli/messages.h"
#include "cli/workers.h"
#include "image/deflate_runs.h"
#include "inject/vcdiff.h"
#include "io/pending_file.h"

namespace orvalis::cli {

namespace {

namespace fs = std::filesystem;
using inject::Replacement;

// What one worker reads at a time: the windows' checksums are taken in
// pieces of this size, side by side, and joined.
constexpr uint32_t kPiece = uint32_t(1) << 20;

// The bytes of the file at `path`, a block device's included.
bool size_of(const std::string& path, uint64_t& size) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff end = in ? std::streamoff(in.tellg()) : std::streamoff(-1);
  if (end < 0) return false;
  size = uint64_t(end);
  return true;
}

// NEW's bytes where they are not SOURCE's, in DATA.0's offsets, in rising
// order: the changed pictures' new stored bytes where they lie, as NEW
// receives them, in the order of their files, a later one winning where two
// overlap. Where none overlaps (nearly everywhere) they point at the plan's
// own bytes; where some do, at their bytes laid over each other in
// `painted`.
std::vector<Replacement> new_bytes(const inject::InjectPlan& plan,
                                   std::deque<std::vector<uint8_t>>& painted) {
  std::vector<Replacement> pieces;  // in the order NEW receives them
  for (size_t i = 0; i < plan.outcomes.size(); ++i) {
    if (plan.outcomes[i].verdict != inject::Verdict::kChanged) continue;
    const std::vector<uint8_t>& stored = plan.edits[i].stored;
    for (const inject::StoredRange& r : plan.differing[i])
      pieces.push_back({r.offset, stored.data() + r.flat, r.length});
  }
  std::vector<size_t> order(pieces.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return pieces[a].offset < pieces[b].offset; });
  std::vector<Replacement> out;
  for (size_t k = 0; k < order.size();) {
    // A run of pieces each overlapping what comes before it.
    uint64_t end = pieces[order[k]].offset + pieces[order[k]].length;
    size_t last = k + 1;
    for (; last < order.size() && pieces[order[last]].offset < end; ++last)
      end = std::max(end, pieces[order[last]].offset + pieces[order[last]].length);
    const uint64_t start = pieces[order[k]].offset;
    if (last == k + 1) {
      out.push_back(pieces[order[k]]);
    } else {
      std::vector<size_t> run(order.begin() + long(k), order.begin() + long(last));
      std::sort(run.begin(), run.end());
      std::vector<uint8_t>& bytes = painted.emplace_back(size_t(end - start));
      for (size_t i : run)
        std::memcpy(bytes.data() + (pieces[i].offset - start), pieces[i].bytes,
                    size_t(pieces[i].length));
      out.push_back({start, bytes.data(), end - start});
    }
    k = last;
  }
  return out;
}

// The replacements placed in the file that holds DATA.0, through its
// extents, in rising order. false when they do not fit the extents or the
// file, or overlap once placed.
bool place_in_file(const std::vector<Replacement>& in, const std::vector<inject::Extent>& extents,
                   uint64_t file_size, std::vector<Replacement>& out) {
  out.clear();
  for (const Replacement& r : in) {
    uint64_t offset = r.offset, left = r.length;
    const uint8_t* from = r.bytes;
    uint64_t start = 0;  // DATA.0's offset where extent k begins
    for (size_t k = 0; k < extents.size() && left > 0; start += extents[k++].bytes) {
      const inject::Extent& e = extents[k];
      if (offset < start || offset - start >= e.bytes) continue;
      const uint64_t piece = std::min(left, e.bytes - (offset - start));
      out.push_back({e.at + (offset - start), from, piece});
      from += piece;
      offset += piece;
      left -= piece;
    }
    if (left > 0) return false;
  }
  std::sort(out.begin(), out.end(),
            [](const Replacement& a, const Replacement& b) { return a.offset < b.offset; });
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i].offset > file_size || out[i].length > file_size - out[i].offset) return false;
    if (i > 0 && out[i - 1].offset + out[i - 1].length > out[i].offset) return false;
  }
  return true;
}

// The replacements that reach into [start, start + length): from the first
// that ends after start.
const Replacement* first_reaching(const std::vector<Replacement>& list, uint64_t start) {
  return &*std::partition_point(list.begin(), list.end(), [start](const Replacement& r) {
    return r.offset + r.length <= start;
  });
}

std::string system_words(int e) {
  return std::strerror(e != 0 ? e : EIO);
}

// Runs task(worker, i) for every i below count on the workers, and answers
// the first failure a task noted, or "".
std::string each_piece(Workers& workers, size_t count,
                       const std::function<std::string(int worker, size_t i)>& task) {
  std::mutex lock;
  std::string failure;
  workers.run(count, [&](int worker, size_t i) {
    std::string words = task(worker, i);
    std::lock_guard<std::mutex> hold(lock);
    if (failure.empty()) failure = std::move(words);
  });
  return failure;
}

// A file read in pieces, one reader and buffer a worker.
struct PieceReader {
  std::unique_ptr<ExtentArchive> file;
  std::unique_ptr<uint8_t[]> piece;
  // Reads [start, start + length) of `path`; false when it is not all there.
  bool read(const std::string& path, uint64_t start, uint32_t length) {
    if (!piece) {
      file = ExtentArchive::open_file(path);
      piece.reset(new uint8_t[kPiece]);
    }
    return file && file->read_at(start, piece.get(), length) == length;
  }
};

}  // namespace

InjectPatch::InjectPatch(const std::string& source) : source_(source) {
  hashing_ = std::thread([this] {
    std::unique_ptr<ExtentArchive> in = ExtentArchive::open_file(source_);
    if (!in) return;
    std::unique_ptr<uint8_t[]> piece(new uint8_t[kPiece]);
    Sha256 hash;
    uint64_t done = 0;
    for (;;) {
      if (stop_) return;
      const size_t got = in->read_at(done, piece.get(), kPiece);
      hash.add(piece.get(), got);
      done += got;
      if (got < kPiece) break;
    }
    digest_ = hash.finish();
    size_ = done;
    hashed_ = true;
  });
}

InjectPatch::~InjectPatch() {
  stop_ = true;
  if (writing_.joinable()) writing_.join();
  if (hashing_.joinable()) hashing_.join();
}

void InjectPatch::begin(const std::string& path, const inject::Destination& destination,
                        const inject::InjectPlan& plan, Workers& workers) {
  path_ = path;
  writing_ = std::thread(
      [this, &destination, &plan, &workers] { whole_ = write(destination, plan, workers); });
}

bool InjectPatch::write(const inject::Destination& destination, const inject::InjectPlan& plan,
                        Workers& workers) {
  std::string& why = written_why_;
  hashing_.join();
  uint64_t size = 0;
  if (!hashed_ || !size_of(destination.source, size) || size != size_) {
    why = "cannot read " + destination.source + " whole";
    return false;
  }
  if (!place_in_file(new_bytes(plan, painted_), destination.extents, size, replacements_)) {
    why = "the replaced spans do not lie inside " + destination.source;
    return false;
  }

  // Each window's Adler-32, of the target's bytes: the file's with the
  // replacements laid over them, taken in pieces on the workers and joined.
  const std::vector<inject::VcdiffWindow> windows = inject::vcdiff_windows(size);
  std::vector<size_t> first_piece;  // of each window
  for (const inject::VcdiffWindow& w : windows) {
    first_piece.push_back(pieces_.size());
    for (uint32_t off = 0; off < w.length; off += kPiece)
      pieces_.push_back({w.start + off, std::min(kPiece, w.length - off), 0});
  }
  first_piece.push_back(pieces_.size());
  std::vector<PieceReader> readers(size_t(workers.size()));
  why = each_piece(workers, pieces_.size(), [&](int worker, size_t n) -> std::string {
    Piece& p = pieces_[n];
    PieceReader& r = readers[size_t(worker)];
    if (stop_ || !r.read(destination.source, p.start, p.length))
      return "cannot read " + destination.source + " whole";
    const uint64_t end = p.start + p.length;
    for (const Replacement* q = first_reaching(replacements_, p.start);
         q != replacements_.data() + replacements_.size() && q->offset < end; ++q) {
      const uint64_t from = std::max(q->offset, p.start), to = std::min(q->offset + q->length, end);
      std::memcpy(r.piece.get() + (from - p.start), q->bytes + (from - q->offset),
                  size_t(to - from));
    }
    p.adler = adler32_of(r.piece.get(), p.length);
    return "";
  });
  if (!why.empty()) return false;

  // The header, then each window in one gathered write, its data the
  // replacements' own bytes.
  std::vector<uint8_t> header;
  inject::vcdiff_header(
      "orvalis patch; source " + std::to_string(size) + " bytes, SHA-256 " + digest_.hex(), header);
  const auto cannot = [this, &why] {
    why = "cannot write " + path_ + ": " + system_words(errno);
    return false;
  };
  errno = 0;
  if (!file_.create(path_, true) || !file_.write(header.data(), header.size())) return cannot();
  written_ = header.size();
  inject::EncodedWindow e;
  std::vector<io::Piece> gathered;
  for (size_t k = 0; k < windows.size() && !stop_; ++k) {
    uint32_t adler = pieces_[first_piece[k]].adler;
    for (size_t n = first_piece[k] + 1; n < first_piece[k + 1]; ++n)
      adler = uint32_t(adler32_combine64(adler, pieces_[n].adler, z_off64_t(pieces_[n].length)));
    const Replacement* first = first_reaching(replacements_, windows[k].start);
    inject::encode_window(windows[k], first,
                          size_t(replacements_.data() + replacements_.size() - first), adler, e);
    gathered.clear();
    gathered.push_back({e.head.data(), e.head.size()});
    for (const inject::EncodedWindow::Bytes& b : e.data) gathered.push_back({b.at, b.size});
    gathered.push_back({e.tail.data(), e.tail.size()});
    errno = 0;
    if (!file_.write({gathered.size(),
                      [](const void* list, size_t i) {
                        return (*static_cast<const std::vector<io::Piece>*>(list))[i];
                      },
                      &gathered}))
      return cannot();
    for (const io::Piece& p : gathered) written_ += p.size;
  }
  return !stop_;
}

bool InjectPatch::finish(const std::string& made, Workers& workers, std::string& why) {
  if (writing_.joinable()) writing_.join();
  if (!whole_) {
    why = written_why_.empty() ? "interrupted" : written_why_;
    file_.discard();
    return false;
  }
  // NEW is the source's outside the replaced spans (inject holds every byte
  // there against it), so the patch gives NEW when NEW holds its bytes in them.
  if (!made.empty()) {
    std::vector<size_t> reached;  // the pieces that hold replaced bytes
    for (size_t n = 0; n < pieces_.size(); ++n) {
      const Replacement* q = first_reaching(replacements_, pieces_[n].start);
      if (q != replacements_.data() + replacements_.size() &&
          q->offset < pieces_[n].start + pieces_[n].length)
        reached.push_back(n);
    }
    std::vector<PieceReader> readers(size_t(workers.size()));
    why = each_piece(workers, reached.size(), [&](int worker, size_t i) -> std::string {
      const Piece& p = pieces_[reached[i]];
      PieceReader& r = readers[size_t(worker)];
      if (!r.read(made, p.start, p.length)) return "cannot read " + made + " whole";
      const uint64_t end = p.start + p.length;
      for (const Replacement* q = first_reaching(replacements_, p.start);
           q != replacements_.data() + replacements_.size() && q->offset < end; ++q) {
        const uint64_t from = std::max(q->offset, p.start);
        const uint64_t to = std::min(q->offset + q->length, end);
        if (std::memcmp(r.piece.get() + (from - p.start), q->bytes + (from - q->offset),
                        size_t(to - from)) != 0)
          return made + " does not hold the patch's bytes from byte " + with_commas(from) + " on";
      }
      return "";
    });
    if (!why.empty()) {
      file_.discard();
      return false;
    }
  }
  file_.whole();
  errno = 0;
  if (!file_.replace(io::PendingFile::Replace{})) {
    why = "cannot write " + path_ + ": " + system_words(errno);
    return false;
  }
  return true;
}

bool check_patch_path(const std::string& patch, const std::string& source, const std::string& made,
                      std::string& why) {
  const std::string head = "--patch " + patch + ": ";
  std::error_code ec;
  const fs::file_status standing = fs::status(patch, ec);
  if (fs::is_directory(standing)) {
    why = head + "is a folder; name the patch file";
    return false;
  }
  if (fs::exists(standing) && !fs::is_regular_file(standing)) {
    why = head + "is " +
          (fs::is_fifo(standing)     ? "a FIFO"
           : fs::is_socket(standing) ? "a socket"
                                     : "a device") +
          ", not a file; name the patch file";
    return false;
  }
  const fs::path folder = fs::path(patch).parent_path();
  if (!folder.empty() && !fs::is_directory(folder, ec)) {
    why = head + "there is no folder " + folder.string();
    return false;
  }
  for (const auto& [kept, what] :
       {std::pair<const std::string&, const char*>{source, "SOURCE"}, {made, "NEW"}}) {
    if (kept.empty() || !names_one_file(patch, kept)) continue;
    why = head + "is " + what + " (" + kept + ") itself: the patch would replace it; name " +
          "another file";
    return false;
  }
  return true;
}

}  // namespace orvalis::cli
