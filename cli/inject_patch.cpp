#include "cli/inject_patch.h"

#include "image/adler32.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "cli/extent_archive.h"
#include "cli/file_identity.h"
#include "extract/thread_pool.h"
#include "image/deflate_runs.h"

namespace orvalis::cli {

namespace {

namespace fs = std::filesystem;
using inject::Replacement;

// The source is read in pieces of this size, each one's Adler-32 kept: a
// window's is joined from its pieces'.
// A piece (1 MiB) is short enough for zlib's adler32_combine on every system
// (its length is a long, 32 bits on Windows).
constexpr uint32_t kPiece = uint32_t(1) << 20;
static_assert(inject::kVcdiffWindowBytes % kPiece == 0, "no piece lies in two windows");
// Threads that read them, beside the workers.
constexpr int kReaders = 4;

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

// The replacements that reach into [start, ...): from the first that ends
// after start.
const Replacement* first_reaching(const std::vector<Replacement>& list, uint64_t start) {
  return &*std::partition_point(list.begin(), list.end(), [start](const Replacement& r) {
    return r.offset + r.length <= start;
  });
}

std::string system_words(int e) {
  return std::strerror(e != 0 ? e : EIO);
}

}  // namespace

InjectPatch::~InjectPatch() {
  stop_ = true;
  if (writing_.joinable()) writing_.join();
}

void InjectPatch::begin(const std::string& path, const inject::Destination& destination,
                        const inject::InjectPlan& plan) {
  path_ = path;
  writing_ = std::thread([this, &destination, &plan] { whole_ = write(destination, plan); });
}

bool InjectPatch::write(const inject::Destination& destination, const inject::InjectPlan& plan) {
  std::string& why = written_why_;
  uint64_t size = 0;
  std::deque<std::vector<uint8_t>> painted;
  std::vector<Replacement> replacements;
  if (!size_of(destination.source, size)) {
    why = "cannot read " + destination.source;
    return false;
  }
  if (!place_in_file(new_bytes(plan, painted), destination.extents, size, replacements)) {
    why = "the replaced spans do not lie inside " + destination.source;
    return false;
  }

  // The source read once, in pieces: each piece's Adler-32 as the source
  // has it, and as the target has it, with the replacements laid over it.
  // On threads of the patch's own: the workers are busy with NEW meanwhile.
  const size_t count = size_t((size + kPiece - 1) / kPiece);
  std::vector<uint32_t> adlers(count), source_adlers(count);
  std::vector<char> unread(count, 0);
  ThreadPool readers(kReaders);
  struct Reader {
    std::unique_ptr<ExtentArchive> in;
    std::unique_ptr<uint8_t[]> piece;
  };
  std::vector<Reader> of_reader(kReaders);
  readers.run(count, [&](int worker, size_t k) {
    Reader& r = of_reader[size_t(worker)];
    if (!r.piece) {
      r.in = ExtentArchive::open_file(destination.source);
      r.piece.reset(new uint8_t[kPiece]);
    }
    const uint64_t start = uint64_t(k) * kPiece, end = std::min<uint64_t>(start + kPiece, size);
    const size_t n = size_t(end - start);
    if (stop_ || !r.in || r.in->read_at(start, r.piece.get(), n) != n) {
      unread[k] = 1;
      return;
    }
    source_adlers[k] = adler32_of(r.piece.get(), n);
    bool replaced = false;
    for (const Replacement* q = first_reaching(replacements, start);
         q != replacements.data() + replacements.size() && q->offset < end; ++q) {
      const uint64_t from = std::max(q->offset, start), to = std::min(q->offset + q->length, end);
      std::memcpy(r.piece.get() + (from - start), q->bytes + (from - q->offset), size_t(to - from));
      replaced = true;
    }
    adlers[k] = replaced ? adler32_of(r.piece.get(), n) : source_adlers[k];
  });
  uint32_t whole = 1;  // the source's Adler-32
  for (size_t k = 0; k < count; ++k) {
    if (unread[k]) {
      why = "cannot read " + destination.source + " whole";
      return false;
    }
    whole = uint32_t(adler32_combine(whole, source_adlers[k],
                                     z_off_t(std::min<uint64_t>(kPiece, size - k * kPiece))));
  }

  char checksum[9];
  std::snprintf(checksum, sizeof checksum, "%08x", unsigned(whole));
  std::vector<uint8_t> header;
  inject::vcdiff_header(
      "orvalis patch; source " + std::to_string(size) + " bytes, Adler-32 " + checksum, header);
  const auto cannot = [this, &why] {
    why = "cannot write " + path_ + ": " + system_words(errno);
    return false;
  };
  errno = 0;
  if (!file_.create(path_, true) || !file_.write(header.data(), header.size())) return cannot();
  written_ = header.size();
  inject::EncodedWindow e;
  std::vector<io::Piece> gathered;
  for (const inject::VcdiffWindow& w : inject::vcdiff_windows(size)) {
    if (stop_) return false;
    uint32_t adler = 1;
    for (uint64_t at = w.start; at < w.start + w.length; at += kPiece)
      adler = uint32_t(adler32_combine(adler, adlers[size_t(at / kPiece)],
                                       z_off_t(std::min<uint64_t>(kPiece, size - at))));
    const Replacement* first = first_reaching(replacements, w.start);
    inject::encode_window(w, first, size_t(replacements.data() + replacements.size() - first),
                          adler, e);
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
  return true;
}

bool InjectPatch::finish(std::string& why) {
  if (writing_.joinable()) writing_.join();
  if (!whole_) {
    why = written_why_.empty() ? "interrupted" : written_why_;
    file_.discard();
    return false;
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
