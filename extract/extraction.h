#pragma once
// What every extractor works with: the archive stream it reads (its own, or
// one shared with the extractors that run before and after it on the same
// thread) and the sink its pictures go to.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "extract/archive.h"
#include "image/picture_sink.h"

namespace orvalis {

struct Extraction {
  Archive& archive;
  PictureSink& sink;
};

// A block buffer of the extractor's own; null when it cannot be had (-503).
inline std::unique_ptr<uint8_t[]> block_buffer(size_t size) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]);
}

}  // namespace orvalis
