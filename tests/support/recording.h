#pragma once
// In-process doubles for the extractors' two ends: an archive that notes every
// read, and a sink that keeps copies of the pictures instead of writing files.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "extract/archive.h"
#include "image/bmp.h"
#include "image/picture_sink.h"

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

struct KeptPicture {
  std::string name;
  std::vector<uint8_t> palette;  // 4 * 2^depth bytes
  std::vector<uint8_t> pixels;   // stride * height bytes
  int32_t width, height;
  uint16_t depth;
  Origin origin;
};

// Keeps every picture handed to it; the write numbered fail_at (from 1), if
// any, answers fail_with instead and keeps nothing.
class RecordingSink : public PictureSink {
 public:
  int fail_at = 0;
  Result fail_with = kWriteFailed;
  std::vector<KeptPicture> pictures;

  Result write(const Picture& p) override {
    if (++writes_ == fail_at) return fail_with;
    const Result checked = bmp_check(p.palette, p.pixels, p.width, p.height, p.depth);
    if (checked != kOk) return checked;
    KeptPicture k{p.name, {}, {}, p.width, p.height, p.depth, p.origin};
    if (p.palette != nullptr) k.palette.assign(p.palette, p.palette + bmp_palette_bytes(p.depth));
    k.pixels.assign(p.pixels, p.pixels + size_t(bmp_stride(p.width, p.depth)) * size_t(p.height));
    pictures.push_back(std::move(k));
    return kOk;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const KeptPicture& k : pictures) out.push_back(k.name);
    return out;
  }

 private:
  int writes_ = 0;
};

}  // namespace orvalis::testing
