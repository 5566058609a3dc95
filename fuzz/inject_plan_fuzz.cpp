// Inject's planning over fuzzed picture files against the sample's
// catalogue: a few files, each standing for a picture the input chooses,
// planned together (colours, free palette entries, shared bytes, what the
// changes do to every other picture). What comes back must be consistent:
// a reason for every refusal, changed bytes only inside the picture's own
// stored ranges and the archive, the replaced spans in rising order.
//
// Input: a flags byte (bit 0 pal0, bit 1 nearest, bit 2 strict), then up to
// three records of a 16-bit picture number (little-endian, taken modulo the
// catalogue's pictures), a 32-bit length and that many bytes of a BMP or PNG
// file (cut to what is left).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/sample_catalogue.h"
#include "image/picture_file.h"
#include "inject/inject.h"

namespace {

using namespace orvalis;

// At most 1M pixels a file, so that every input stays quick.
constexpr uint64_t kFuzzPixels = uint64_t(1) << 20;

uint32_t le(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes; i-- > 0;) v = v << 8 | p[i];
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::SampleCatalogue& s = fuzz::sample_catalogue();
  const inject::Catalogue& c = s.catalogue;
  if (size < 1 || c.pictures.empty()) return 0;
  inject::InjectOptions options;
  options.pal0 = (data[0] & 1) != 0;
  options.nearest = (data[0] & 2) != 0;
  options.strict = (data[0] & 4) != 0;
  std::vector<inject::EditedFile> files;
  size_t at = 1;
  while (files.size() < 3 && size - at >= 6) {
    const size_t picture = le(data + at, 2) % c.pictures.size();
    const size_t length = std::min<size_t>(le(data + at + 2, 4), size - at - 6);
    at += 6;
    inject::EditedFile f{"f" + std::to_string(files.size()), picture, {}};
    // Read as inject reads it: for its picture's size.
    PictureFileLimits limits;
    limits.width = c.pictures[picture].width;
    limits.height = c.pictures[picture].height;
    limits.decoded_bytes = 4 * kFuzzPixels;
    std::string why;
    if (read_picture_file(data + at, length, limits, f.file, why))
      files.push_back(std::move(f));
    at += length;
  }
  if (files.empty()) return 0;
  MemoryArchive archive(s.bytes.data(), s.bytes.size());
  const inject::InjectPlan plan = inject::plan_injection(archive, c, files, options);
  if (plan.outcomes.size() != files.size()) __builtin_trap();
  size_t changed = 0, refused = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const inject::FileOutcome& o = plan.outcomes[i];
    if (o.verdict == inject::Verdict::kRefused) {
      ++refused;
      if (o.why.empty()) __builtin_trap();
      continue;
    }
    if (o.verdict != inject::Verdict::kChanged) continue;
    ++changed;
    const inject::StoredLayout& layout = plan.layouts[i];
    if (plan.edits[i].stored.size() != layout.total()) __builtin_trap();
    for (const inject::StoredRange& r : plan.differing[i]) {
      bool inside = false;
      for (const inject::StoredRange& l : layout.ranges)
        inside = inside || (r.offset >= l.offset && r.offset + r.length <= l.offset + l.length &&
                            r.flat - l.flat == r.offset - l.offset);
      if (!inside || r.offset + r.length > s.bytes.size()) __builtin_trap();
    }
  }
  if (changed != plan.changed || refused != plan.refused) __builtin_trap();
  for (size_t i = 0; i < plan.replaced.size(); ++i) {
    const inject::Span& r = plan.replaced[i];
    if (r.length == 0 || r.offset + r.length > s.bytes.size()) __builtin_trap();
    if (i > 0 && plan.replaced[i - 1].offset + plan.replaced[i - 1].length > r.offset)
      __builtin_trap();
  }
  return 0;
}
