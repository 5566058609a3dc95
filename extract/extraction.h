#pragma once
// What every extractor works with: the archive stream it reads (its own, or
// one shared with the extractors that run before and after it on the same
// thread), the sink its pictures go to, how many pictures it may write, and
// the record of what went wrong.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "extract/archive.h"
#include "image/failure.h"
#include "image/picture_sink.h"

namespace orvalis {

// How many pictures one run may write. The header of a sprite bank can
// describe millions of pictures (1-byte palette blocks times 1,600 frames in
// one 52000-byte block), which would fill any disk; the largest real banks
// give a few hundred pictures and the largest real set 3,883.
constexpr uint32_t kBankPictureLimit = 4096;
constexpr uint32_t kSetPictureLimit = 65536;

struct PictureLimits {
  uint32_t bank = kBankPictureLimit;  // pictures one sprite bank may describe
  uint32_t set = kSetPictureLimit;    // pictures one set may write
};

// Pictures of a set by their index in set order, from 0: [begin, end).
struct PictureRange {
  uint32_t begin = 0;
  uint32_t end = UINT32_MAX;
  bool holds(uint64_t index) const { return index >= begin && index < end; }
  bool whole() const { return begin == 0 && end == UINT32_MAX; }
};

struct Extraction {
  Archive& archive;
  PictureSink& sink;
  PictureLimits limits = {};
  uint32_t written = 0;  // pictures of the current set handed to the sink (sprite banks)
  // Only the extractors whose step says it (ExtractorStep::pictures) look at
  // this: they decode the pictures in the range and no other. The rest
  // decode the whole set whatever it says.
  PictureRange range = {};
  // An extractor that fails notes it here and stops (see image/failure.h);
  // the step runner (extract_step) clears it before each step.
  Failure failure{};
};

// Block buffers start on a page boundary: the system copies from the page
// cache into a buffer that starts a few bytes past one (as new[] gives)
// several times slower.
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

// Seeks to offset and reads exactly size bytes; when fewer arrive, notes the
// short block in x.failure and answers -601.
Result read_block(Extraction& x, uint64_t offset, uint8_t* dest, size_t size);

}  // namespace orvalis
