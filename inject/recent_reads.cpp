/*
 * Answers a read from one of a few kept buffers where it can; a counter raised on each call orders
 * them by last use.
 */
#include "inject/recent_reads.h"

#include <algorithm>
#include <cstring>

namespace orvalis::inject {

size_t RecentReads::read_at(uint64_t offset, uint8_t* dest, size_t length) {
  ++clock_;
  // Compared by subtraction, so nothing can wrap: with 8192 bytes kept from 1000, 100 bytes at
  // 9100 miss, as 92 remain.
  for (Kept& k : kept_)
    if (offset >= k.offset && offset - k.offset <= k.bytes.size() &&
        length <= k.bytes.size() - (offset - k.offset)) {
      std::memcpy(dest, k.bytes.data() + (offset - k.offset), length);
      k.used = clock_;
      return length;
    }
  const size_t got = from_.read_at(offset, dest, length);
  if (got >= kLeastBytes && got <= kMostBytes) {
    // A slot not yet filled has used 0, below the clock, so it goes first.
    Kept& oldest = *std::min_element(kept_.begin(), kept_.end(),
                                     [](const Kept& a, const Kept& b) { return a.used < b.used; });
    oldest.offset = offset;
    oldest.bytes.assign(dest, dest + got);
    oldest.used = clock_;
  }
  return got;
}

}  // namespace orvalis::inject
