#pragma once
// The word a mistyped one was meant to be, for "did you mean ...?": an
// option's name, a set's name.
#include <string>
#include <vector>

namespace orvalis::cli {

// The word of `known` fewest edits (letters put in, left out or changed)
// away from `word`, when it is within a quarter of the word's length, and
// never less than 2; the first of those as near. Empty when none is near.
std::string closest_word(const std::string& word, const std::vector<std::string>& known);

}  // namespace orvalis::cli
