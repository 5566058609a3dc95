/*
 * Positioned writes and path joining on top of the system layer, keeping no state between calls.
 */
#include "io/files.h"

#include <cstring>

#include "io/system.h"

namespace orvalis::io {

bool write_all_at(int fd, const uint8_t* data, size_t size, uint64_t at) {
  return system::write_whole(data, size, [fd, at](const uint8_t* piece, size_t n, size_t done) {
    return system::write_some_at(fd, piece, n, at + done);
  });
}

std::string joined(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  // The empty check must come first, since back() on an empty string is undefined.
  if (std::strchr(system::kSeparators, folder.back()) != nullptr) return folder + name;
  return folder + kSeparator + name;
}

}  // namespace orvalis::io
