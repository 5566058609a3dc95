#pragma once
// Stable sorting of lists made of runs already in order: the changed
// pictures' stretches, each picture's in rising order, listed picture after
// picture. Where the runs, each taken whole and ordered by its first key,
// give the list in order, that order is the one std::stable_sort gives, found
// in time linear in the list (and the runs' count times its logarithm);
// otherwise std::stable_sort sorts it, which on the lists of a whole set's
// changed stretches, sorted on one thread, is slow.
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace orvalis::inject {

// Sorts `list` by key(element) as std::stable_sort would.
template <typename T, typename Key>
void stable_sort_runs(std::vector<T>& list, Key key) {
  struct Run {
    size_t begin, end;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < list.size();) {
    size_t j = i + 1;
    while (j < list.size() && !(key(list[j]) < key(list[j - 1]))) ++j;
    runs.push_back({i, j});
    i = j;
  }
  if (runs.size() <= 1) return;
  std::stable_sort(runs.begin(), runs.end(), [&](const Run& a, const Run& b) {
    return key(list[a.begin]) < key(list[b.begin]);
  });
  // In order when each run's first key is no less than the last key of the
  // run before it, and equal only where it stood after that run in the list
  // (stable_sort keeps equal keys in the list's order).
  bool ordered = true;
  for (size_t r = 1; r < runs.size() && ordered; ++r) {
    const auto& last = key(list[runs[r - 1].end - 1]);
    const auto& first = key(list[runs[r].begin]);
    ordered = last < first || (!(first < last) && runs[r].begin >= runs[r - 1].end);
  }
  if (!ordered) {
    std::stable_sort(list.begin(), list.end(),
                     [&](const T& a, const T& b) { return key(a) < key(b); });
    return;
  }
  std::vector<T> sorted;
  sorted.reserve(list.size());
  for (const Run& r : runs)
    for (size_t i = r.begin; i < r.end; ++i) sorted.push_back(std::move(list[i]));
  list = std::move(sorted);
}

}  // namespace orvalis::inject
