/*
 * Three nested loops flatten sets, steps and ranges into one list, keeping a step's parts adjacent
 * and in order, as each_seen_part needs.
 */
#include "inject/set_parts.h"

namespace orvalis::inject {

std::vector<SetPart> set_parts(const std::vector<const PictureSet*>& sets, int workers) {
  std::vector<SetPart> parts;
  for (size_t s = 0; s < sets.size(); ++s)
    for (int i = 0; i < sets[s]->step_count; ++i)
      for (const PictureRange& range : step_parts(sets[s]->steps[i], workers))
        parts.push_back({s, i, range});
  return parts;
}

}  // namespace orvalis::inject
