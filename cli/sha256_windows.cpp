// SHA-256 by the system's cryptography (CNG, bcrypt.dll).
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <cstring>
#include <new>

#include "cli/sha256.h"

namespace orvalis::cli {

namespace {

// The algorithm, opened once for the process and never closed: every hash
// is made from it.
BCRYPT_ALG_HANDLE algorithm() {
  static const BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0) h = nullptr;
    return h;
  }();
  return handle;
}

BCRYPT_HASH_HANDLE& hash_of(unsigned char* state) {
  return *std::launder(reinterpret_cast<BCRYPT_HASH_HANDLE*>(state));
}

}  // namespace

static_assert(sizeof(BCRYPT_HASH_HANDLE) <= 128, "a handle fits the room Sha256 keeps");

Sha256::Sha256() {
  BCRYPT_HASH_HANDLE& h = *new (state_) BCRYPT_HASH_HANDLE(nullptr);
  if (algorithm() != nullptr)
    BCryptCreateHash(algorithm(), &h, nullptr, 0, nullptr, 0, BCRYPT_HASH_REUSABLE_FLAG);
}

Sha256::~Sha256() {
  if (hash_of(state_) != nullptr) BCryptDestroyHash(hash_of(state_));
}

void Sha256::add(const uint8_t* data, size_t size) {
  // In pieces below 4 GiB, the most one call takes.
  while (size > 0 && hash_of(state_) != nullptr) {
    const ULONG piece = size > 0x40000000 ? 0x40000000 : ULONG(size);
    BCryptHashData(hash_of(state_), const_cast<PUCHAR>(data), piece, 0);
    data += piece;
    size -= piece;
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest d;
  // A reusable hash starts anew once finished.
  if (hash_of(state_) != nullptr) BCryptFinishHash(hash_of(state_), d.bytes, sizeof d.bytes, 0);
  return d;
}

}  // namespace orvalis::cli
