// Windows: a file standing at a picture's name is always written anew. What
// a new file gets besides its bytes is the access rights its folder passes
// on, and an older file's own rights are not held against them, so nothing
// tells that nobody could change the older file who could not change a new
// one.
#include "cli/unchanged_file.h"

namespace orvalis::cli {

NewFileLooks new_file_looks(const std::string&) {
  return {};
}

bool keep_if_unchanged(const std::string&, const uint8_t*, size_t, const NewFileLooks&) {
  return false;
}

}  // namespace orvalis::cli
