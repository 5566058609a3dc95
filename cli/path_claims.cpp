/*
 * Records a picture's claim on a path, under that path's lock, and answers which set came first.
 */
#include "cli/path_claims.h"

#include <algorithm>

namespace orvalis::cli {

const PictureSet* PathClaims::claim(const std::string& path, size_t step, size_t index,
                                    const PictureSet* set) {
  return with(path, [&](Claim& claim) {
    // Claims may arrive out of order.
    claim.newest = std::max(claim.newest, picture_key(step, index));
    if (claim.first_set == nullptr) claim.first_set = set;
    return claim.first_set;
  });
}

}  // namespace orvalis::cli
