#pragma once
// What every extractor works with: the archive stream it reads (its own, or
// one shared with the extractors that run before and after it on the same
// thread) and the sink its pictures go to.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "extract/archive.h"
#include "image/picture_sink.h"

namespace orvalis {

struct Extraction {
  Archive& archive;
  PictureSink& sink;
};

// Block buffers start on a page boundary: the system copies from the page
// cache into a buffer that starts a few bytes past one (as new[] gives) some
// five times slower.
constexpr size_t kBlockAlignment = 4096;

struct AlignedDelete {
  void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t(kBlockAlignment)); }
};
using BlockBuffer = std::unique_ptr<uint8_t[], AlignedDelete>;

// A block buffer of the extractor's own; null when it cannot be had (-503).
inline BlockBuffer block_buffer(size_t size) {
  return BlockBuffer(static_cast<uint8_t*>(
      ::operator new[](size, std::align_val_t(kBlockAlignment), std::nothrow)));
}

}  // namespace orvalis
