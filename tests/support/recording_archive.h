#pragma once
// An archive held in memory that notes every read, so that tests can tell
// which blocks an extractor read, in which order and how long.
#include <cstdint>
#include <utility>
#include <vector>

#include "extract/archive.h"

namespace orvalis::testing {

// The archive's bytes in memory; reads() lists (offset, length) in call order.
class RecordingArchive : public Archive {
 public:
  explicit RecordingArchive(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  size_t read_at(uint64_t offset, uint8_t* dest, size_t length) override {
    reads_.emplace_back(offset, length);
    return MemoryArchive(bytes_.data(), bytes_.size()).read_at(offset, dest, length);
  }
  const std::vector<std::pair<uint64_t, size_t>>& reads() const { return reads_; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<std::pair<uint64_t, size_t>> reads_;
};

}  // namespace orvalis::testing
