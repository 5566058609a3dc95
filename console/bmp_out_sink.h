#pragma once
// The dialogue's picture files: each written into the current folder under its
// bare name, then the line "done > NAME" on standard output.

#include <cstdint>

#include "image/picture_sink.h"
#include "image/result.h"

namespace orvalis {

class TempWatch;  // image/whole_file.h

// bmp_write_file (image/bmp.h), then the line "done > NAME" on standard output.
Result bmp_out(const char* name, const uint8_t* palette, const uint8_t* pixels, int32_t width,
               int32_t height, uint16_t depth, TempWatch* watch = nullptr,
               RowOrder rows = RowOrder::kTopFirst);

// The dialogue's sink: bmp_out with the bare name, so into the current
// directory, with its "done" line. Each file's temporary name is told to
// `watch` when there is one.
class BmpOutSink : public PictureSink {
 public:
  explicit BmpOutSink(TempWatch* watch = nullptr) : watch_(watch) {}
  Result write(const Picture& picture) override;
  bool takes_bottom_first() const override { return true; }

 private:
  TempWatch* watch_;
};

}  // namespace orvalis
