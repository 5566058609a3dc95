#pragma once
// Binary search for callers that ask of values in mostly rising order.
#include <cstddef>
#include <cstdint>

namespace orvalis::inject {

// The first i below n with key(i) >= value (n when there is none), as
// std::lower_bound finds it over keys in rising order, searched in steps
// that double from `near` until they pass it, then halved; near beyond n:
// over all of them. A search for a value next to the last one's answer
// takes a few steps where a whole search of a long list takes many, each
// a miss of the processor's caches.
template <typename Key>
size_t lower_bound_near(size_t n, uint64_t value, size_t near, Key&& key) {
  size_t low = near > n ? 0 : near, high = near > n ? n : near;
  for (size_t step = 1; low > 0 && key(low - 1) >= value; step *= 2)
    low = low > step ? low - step : 0;
  for (size_t step = 1; high < n && key(high) < value; step *= 2)
    high = high + step < n ? high + step : n;
  // key(low - 1) < value (or low is 0), key(high) >= value (or high is n).
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    if (key(middle) < value)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

}  // namespace orvalis::inject
