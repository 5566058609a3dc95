/*
 * Turns sample catalogue pictures into planning inputs: each non-empty set gives four seeds, BMP
 * or PNG, unchanged or changed, each a flags byte followed by picture records.
 */
#include "fuzz/inject_plan_seeds.h"

#include "fuzz/sample_catalogue.h"
#include "image/encode.h"

namespace orvalis::fuzz {

namespace {

using Bytes = std::vector<uint8_t>;

void add_record(Bytes& out, size_t picture, const Bytes& file) {
  // Numbers go low byte first, as the target reads them: picture 300 becomes 44, 1.
  out.push_back(uint8_t(picture));
  out.push_back(uint8_t(picture >> 8));
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(file.size() >> (8 * i)));
  out.insert(out.end(), file.begin(), file.end());
}

// The picture's file as extract writes it; with `changed`, its first pixel
// bytes turned over (another index, another colour).
Bytes picture_file(const inject::KnownPicture& k, bool png, bool changed) {
  std::vector<uint8_t> pixels = k.pixels;
  if (changed && !pixels.empty()) pixels[0] = uint8_t(~pixels[0]);
  // p points into k and the local copy, so both must outlive the encoding.
  const Picture p{k.name.c_str(), k.palette.empty() ? nullptr : k.palette.data(), pixels.data(),
                  k.width, k.height, k.depth, k.origin};
  Bytes out;
  if (png)
    encode_png(p, false, out);
  else
    encode_bmp(p, out);
  return out;
}

}  // namespace

std::vector<std::pair<std::string, Bytes>> inject_plan_seeds() {
  const SampleCatalogue& s = sample_catalogue();
  std::vector<std::pair<std::string, Bytes>> seeds;
  for (const inject::CataloguedSet& set : s.catalogue.sets) {
    if (set.count == 0) continue;
    // A count of 5 gives offsets 0, 2 and 4; a count of 1 repeats its picture three times.
    const size_t pictures[] = {set.first, set.first + set.count / 2, set.first + set.count - 1};
    for (int form = 0; form < 4; ++form) {
      const bool png = form & 1, changed = form & 2;
      Bytes seed = {uint8_t(form == 3 ? 2 : 0)};  // one with --nearest
      // With none kept, the seed is the flags byte alone and the target plans nothing.
      for (size_t n : pictures)
        if (s.catalogue.pictures[n].kept)
          add_record(seed, n, picture_file(s.catalogue.pictures[n], png, changed));
      // The name becomes the seed's file name, so equal names would overwrite each other.
      seeds.push_back({std::string(set.set->name) + (png ? "-png" : "-bmp") +
                           (changed ? "-changed" : ""),
                       std::move(seed)});
    }
  }
  return seeds;
}

}  // namespace orvalis::fuzz
