/*
 * Suggests the known word nearest to a mistyped one by edit distance, or none when even the
 * nearest is too far.
 */
#include "cli/closest_word.h"

#include <algorithm>
#include <cstdint>

namespace orvalis::cli {

namespace {

size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // One row serves as the whole table: row[j] still holds the distance for i - 1 letters, and
      // diagonal keeps the old row[j - 1], already overwritten.
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string closest_word(const std::string& word, const std::vector<std::string>& known) {
  std::string best;
  size_t best_distance = SIZE_MAX;
  for (const std::string& k : known) {
    const size_t d = edit_distance(word, k);
    if (d < best_distance) best_distance = d, best = k;
  }
  // Words under 12 letters get the limit 2; 12 letters allow 3.
  const size_t near = std::max<size_t>(2, word.size() / 4);
  return best_distance <= near ? best : std::string();
}

}  // namespace orvalis::cli
