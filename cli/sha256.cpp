/*
 * Compares digests, spells them in hexadecimal and hashes a single buffer in one call.
 */
#include "cli/sha256.h"

#include <cstring>

namespace orvalis::cli {

bool Sha256Digest::operator==(const Sha256Digest& o) const {
  return std::memcmp(bytes, o.bytes, sizeof bytes) == 0;
}

std::string Sha256Digest::hex() const {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    // High half first, and zeros are kept: 0x0a gives "0a".
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

Sha256Digest sha256(const uint8_t* data, size_t size) {
  Sha256 h;
  h.add(data, size);
  return h.finish();
}

}  // namespace orvalis::cli
