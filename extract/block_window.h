#pragma once
// Blocks of one size read through a window that slides forward over the
// archive, for sets whose blocks overlap (each general block is read 300000
// bytes long, though its bank is a few KB and the next block starts soon
// after): bytes that several blocks share are read once, not once a block.
// The window starts on a multiple of 4096 bytes of the archive and in a
// buffer that starts on a page, so that every read goes page to page.
#include <cstddef>
#include <cstdint>

#include "extract/archive.h"
#include "extract/extraction.h"
#include "image/byte_view.h"

namespace orvalis {

class BlockWindow {
 public:
  // Holds block_bytes plus the slack to slide by; null buffer when the
  // memory cannot be had (ok() answers false).
  BlockWindow(Archive& archive, size_t block_bytes);
  bool ok() const { return buffer_ != nullptr; }

  // The block_bytes from offset on, as read_block would read them; -601 when
  // fewer arrive. The view lasts until the next call.
  Result block(uint64_t offset, ByteView& view);
  // The bytes from offset on that the window holds: after a block that came
  // short, how many of its bytes arrived.
  uint64_t held_from(uint64_t offset) const {
    return offset >= start_ && offset - start_ <= held_ ? held_ - (offset - start_) : 0;
  }

 private:
  static constexpr size_t kPage = 4096;
  static constexpr size_t kSlack = 65536;

  Archive& archive_;
  const size_t block_bytes_;
  const size_t window_bytes_;
  BlockBuffer buffer_;
  uint64_t start_ = 0;  // archive offset of buffer_[0], a multiple of kPage
  size_t held_ = 0;     // bytes of the archive from start_ on in buffer_
};

}  // namespace orvalis
