#include "extract/block_window.h"

#include <cstring>

namespace orvalis {

BlockWindow::BlockWindow(Archive& archive, size_t block_bytes)
    : archive_(archive),
      block_bytes_(block_bytes),
      // A block starts up to a page past the window's start; then the slack.
      window_bytes_((block_bytes + 2 * kPage - 1) / kPage * kPage + kSlack),
      buffer_(block_buffer(window_bytes_)) {}

Result BlockWindow::block(uint64_t offset, ByteView& view) {
  view = {nullptr, 0};
  if (!ok()) return kNoMemory;
  const bool inside = offset >= start_ && offset - start_ <= held_;
  if (!inside || offset - start_ + block_bytes_ > held_) {
    const uint64_t new_start = offset / kPage * kPage;
    size_t kept = 0;
    if (inside && new_start >= start_) {
      // The bytes from the new start on that the window holds move to its
      // front; both ends lie on pages.
      kept = size_t(start_ + held_ - new_start);
      std::memmove(buffer_.get(), buffer_.get() + (new_start - start_), kept);
    }
    start_ = new_start;
    held_ = kept;
    // A window that ended early (the archive's end, a read error) is read
    // again from there, as a block read alone would be.
    archive_.seek(start_ + held_);
    held_ += archive_.read(buffer_.get() + held_, window_bytes_ - held_);
  }
  if (offset - start_ + block_bytes_ > held_) return kReadFailed;
  view = {buffer_.get() + (offset - start_), block_bytes_};
  return kOk;
}

}  // namespace orvalis
