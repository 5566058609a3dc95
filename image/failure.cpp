/*
 * Keeps the first failure of a step: later calls change nothing here, yet still answer an error.
 */
#include "image/failure.h"

#include <cstdio>

namespace orvalis {

Result Failure::record(Result failure_code, const char* failure_tag) {
  if (failed()) return kReported;
  code = failure_code;
  if (failure_tag != nullptr) std::snprintf(tag, sizeof tag, "%s", failure_tag);
  return kReported;
}

// After an earlier failure this still answers -601, though code keeps the first.
Result Failure::short_read(uint64_t at, uint64_t size, uint64_t got) {
  if (failed()) return kReadFailed;
  code = kReadFailed;
  block_at = at;
  block_size = size;
  block_got = got;
  return kReadFailed;
}

}  // namespace orvalis
