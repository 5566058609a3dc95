#pragma once
// A worker's stream over DATA.0 that keeps the bytes of its last few reads.
// An extractor reads a picture's block (an event record, a sprite bank) and
// hands the picture over; planning an edit of it then reads the picture's
// stored bytes, which lie inside that block, and each part of a step that
// is decoded in parts reads the step's shared block (the portraits' 323584
// bytes) again. Served from here, those bytes are read from the file once.
// Holds at most kSlots reads of at most kMostBytes each.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "extract/archive.h"

namespace orvalis::inject {

class RecentReads : public Archive {
 public:
  explicit RecentReads(Archive& from) : from_(from) {}
  // Over a stream of its own.
  explicit RecentReads(std::unique_ptr<Archive> own) : own_(std::move(own)), from_(*own_) {}
  // Bytes inside one of the reads kept come from it; any other read goes
  // to the stream given, and is kept in place of the oldest.
  size_t read_at(uint64_t offset, uint8_t* dest, size_t length) override;

  static constexpr size_t kSlots = 3;
  // An event record is 256 KiB, the portraits' block 323584 bytes; a read of
  // more is passed through.
  static constexpr size_t kMostBytes = 512 << 10;
  // Smaller reads (headers, frame tables) are cheaper to make again than to
  // keep in place of a block.
  static constexpr size_t kLeastBytes = 4096;

 private:
  struct Kept {
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;  // as many as arrived
    uint64_t used = 0;           // when it last served or was read, for eviction
  };
  std::unique_ptr<Archive> own_;
  Archive& from_;
  std::array<Kept, kSlots> kept_;
  uint64_t clock_ = 0;
};

}  // namespace orvalis::inject
