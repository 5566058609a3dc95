// SHA-256 by nettle.
#include "cli/sha256.h"

#include <nettle/sha2.h>

#include <cstring>
#include <new>

namespace orvalis::cli {

namespace {

static_assert(sizeof(sha256_ctx) <= 128 && alignof(sha256_ctx) <= 8,
              "nettle's SHA-256 state fits the room Sha256 keeps for it");

sha256_ctx* context(unsigned char* state) {
  // state_ is declared as bytes; launder gives a usable pointer to the context the constructor
  // placed in them.
  return std::launder(reinterpret_cast<sha256_ctx*>(state));
}

}  // namespace

// The context is plain data inside state_, so there is nothing to release.
Sha256::~Sha256() = default;

Sha256::Sha256() {
  // Placement new starts the context's life in state_; context() relies on that.
  sha256_init(new (state_) sha256_ctx);
}

void Sha256::add(const uint8_t* data, size_t size) {
  sha256_update(context(state_), size, data);
}

Sha256Digest Sha256::finish() {
  Sha256Digest d;
  sha256_digest(context(state_), sizeof d.bytes, d.bytes);  // and starts anew
  return d;
}

}  // namespace orvalis::cli
