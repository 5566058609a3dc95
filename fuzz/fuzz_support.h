#pragma once
// What the fuzz targets share: a sink that checks every picture as the BMP
// writer would and reads every byte it would write, but writes no file, and
// the palette-0 answer taken from the input.
#include <cstddef>
#include <cstdint>

#include "image/picture_sink.h"

namespace orvalis::fuzz {

// Answers what a file sink would (-501 for a picture bmp_out refuses, else 0),
// after reading the whole colour table and every row of the raster, so that a
// picture reaching outside its buffer is caught by AddressSanitizer. A name
// that is not a plain upper-case file name stem stops the run (a finding).
// The decoders print nothing, so a fuzz run is quiet.
class CheckingSink : public PictureSink {
 public:
  Result write(const Picture& picture) override;
  int written() const { return written_; }

 private:
  int written_ = 0;
};

// The answer to the palette-0 question: the low bit of the input's last byte.
bool pal0_answer(const uint8_t* data, size_t size);

}  // namespace orvalis::fuzz
