// The sort of lists made of runs in order gives what std::stable_sort gives,
// ties between runs included, on lists it can take apart and on those it
// cannot.
#include "inject/runs_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

namespace orvalis::inject {
namespace {

using Item = std::pair<int, int>;  // key, where it stood

std::vector<Item> numbered(const std::vector<int>& keys) {
  std::vector<Item> items;
  for (size_t i = 0; i < keys.size(); ++i) items.push_back({keys[i], int(i)});
  return items;
}

void expect_as_stable_sort(const std::vector<int>& keys) {
  std::vector<Item> mine = numbered(keys), theirs = mine;
  stable_sort_runs(mine, [](const Item& i) { return i.first; });
  std::stable_sort(theirs.begin(), theirs.end(),
                   [](const Item& a, const Item& b) { return a.first < b.first; });
  EXPECT_EQ(mine, theirs) << ::testing::PrintToString(keys);
}

TEST(StableSortRuns, GivesWhatStableSortGives) {
  const std::vector<std::vector<int>> cases = {
      {},
      {7},
      {1, 2, 3},
      {3, 2, 1},
      {10, 11, 12, 1, 2, 3, 20, 21},  // runs that only need reordering
      {5, 5, 1, 5, 5},                // a tie after a run that comes later
      {1, 5, 5, 2, 5},                // a tie across runs that stood the other way
      {1, 4, 2, 3},                   // runs that interleave
      {4, 4, 4, 4},
  };
  for (const std::vector<int>& keys : cases) expect_as_stable_sort(keys);
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<int> keys(size_t(random() % 40));
    for (int& k : keys) k = int(random() % 8);
    expect_as_stable_sort(keys);
  }
}

}  // namespace
}  // namespace orvalis::inject
