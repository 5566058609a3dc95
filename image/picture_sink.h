#pragma once
// Where pictures go. The extractors describe each picture they have decoded
// and hand it to a sink; the sink decides what becomes of it: the dialogue's
// sink writes a BMP into the current directory, the command-line tool's writes
// BMP or PNG into a folder, or only lists it.
#include <cstdint>

#include "image/result.h"

namespace orvalis {

constexpr uint64_t kNoOrigin = UINT64_MAX;

// Where a picture's stored bytes lie in the archive, for manifests.
struct Origin {
  uint64_t palette = kNoOrigin;  // first stored colour word of its palette
  uint64_t pixels = kNoOrigin;   // first stored pixel byte
};

struct Picture {
  const char* name;        // file name, e.g. "FACE_000.BMP"
  const uint8_t* palette;  // BMP colour table of 2^depth entries; null at 24 bits
  const uint8_t* pixels;   // BMP-ready raster, top row first
  int32_t width;
  int32_t height;
  uint16_t depth;  // 1, 4, 8 or 24
  Origin origin;
};

class PictureSink {
 public:
  virtual ~PictureSink() = default;
  // 0, or the result code of the failure (-501 bad picture, -602 not written).
  // Prints nothing on failure: the caller reports.
  virtual Result write(const Picture& picture) = 0;
};

// The dialogue's sink: bmp_out with the bare name, so into the current
// directory, with its "done" line.
class BmpOutSink : public PictureSink {
 public:
  Result write(const Picture& picture) override;
};

}  // namespace orvalis
