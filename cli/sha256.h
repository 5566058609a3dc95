#pragma once
// SHA-256, by the system's library for it (nettle on Linux, the system's
// cryptography on Windows: cli/sha256_posix.cpp, cli/sha256_windows.cpp): the files
// extract writes (SHA256SUMS and the manifest), the file a patch applies to,
// and what a picture shows, for diff.
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvalis::cli {

struct Sha256Digest {
  uint8_t bytes[32] = {};
  bool operator==(const Sha256Digest& o) const;
  bool operator!=(const Sha256Digest& o) const { return !(*this == o); }
  // 64 lower-case hexadecimal digits, as sha256sum writes them.
  std::string hex() const;
};

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void add(const uint8_t* data, size_t size);
  // The digest of all that was added; the hash starts anew after it.
  Sha256Digest finish();

 private:
  // The library's state, kept here so that its header stays out of this one.
  alignas(8) unsigned char state_[128];
};

Sha256Digest sha256(const uint8_t* data, size_t size);

}  // namespace orvalis::cli
