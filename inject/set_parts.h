#pragma once
// The sets cut into pieces of work for the pool: each step of a set, and a
// step that can be decoded in parts (ExtractorStep::pictures) cut into one
// part a worker, so that no long step (the event pictures take as long to
// decode as all the other sets together) bounds the run alone.
#include <cstddef>
#include <vector>

#include "extract/picture_sets.h"

namespace orvalis::inject {

struct SetPart {
  size_t set;  // in the list of sets
  int step;    // in its steps
  PictureRange range;
};

// In menu order: the sets' steps in order, each step's parts in order.
std::vector<SetPart> set_parts(const std::vector<const PictureSet*>& sets, int workers);

// Walks the parts of one set as a whole-step run would have seen them: a
// step's parts after the first of them that failed are passed over (the step
// decoded whole stops there). take(part index) for each part seen.
template <typename Take>
void each_seen_part(const std::vector<SetPart>& parts, const std::vector<Result>& results,
                    size_t set, Take&& take) {
  int failed_step = -1;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (parts[k].set != set || parts[k].step == failed_step) continue;
    take(k);
    if (results[k] != kOk) failed_step = parts[k].step;
  }
}

}  // namespace orvalis::inject
