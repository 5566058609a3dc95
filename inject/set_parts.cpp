#include "inject/set_parts.h"

#include <algorithm>

namespace orvalis::inject {

std::vector<SetPart> set_parts(const std::vector<const PictureSet*>& sets, int workers) {
  // Each part of a few pictures at least.
  constexpr uint32_t kFewestPictures = 8;
  const uint32_t jobs = uint32_t(std::max(1, workers));
  std::vector<SetPart> parts;
  for (size_t s = 0; s < sets.size(); ++s)
    for (int i = 0; i < sets[s]->step_count; ++i) {
      const uint32_t pictures = sets[s]->steps[i].pictures;
      const uint32_t count =
          pictures == 0 ? 1 : std::max(1u, std::min(jobs, pictures / kFewestPictures));
      for (uint32_t k = 0; k < count; ++k) {
        PictureRange range;
        if (count > 1) {
          range.begin = uint32_t(uint64_t(pictures) * k / count);
          range.end = k + 1 == count ? UINT32_MAX : uint32_t(uint64_t(pictures) * (k + 1) / count);
        }
        parts.push_back({s, i, range});
      }
    }
  return parts;
}

}  // namespace orvalis::inject
