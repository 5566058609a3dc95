/*
 * Raises a path's newest claim under its shard's lock; a smaller key arriving late changes
 * nothing.
 */
#include "cli/path_claims.h"

#include <algorithm>

namespace orvalis::cli {

void PathClaims::claim(const std::string& path, size_t step, size_t index) {
  with(path,
       [&](Claim& claim) { claim.newest = std::max(claim.newest, picture_key(step, index)); });
}

}  // namespace orvalis::cli
