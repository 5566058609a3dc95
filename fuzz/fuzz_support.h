#pragma once
// What the fuzz targets share: a sink that checks every picture as the BMP
// writer would and reads every byte it would write, but writes no file, an
// archive of zeros with the input in it, and the palette-0 answer taken from
// the input.
#include <cstddef>
#include <cstdint>

#include "extract/archive.h"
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

// An archive whose bytes in [begin, end) are zeros but for `size` bytes of
// `data` from offset `at` on (cut at `end`); nothing outside [begin, end).
// Reads fill the caller's buffer, so no zeroed copy of the span is made.
class PaddedArchive : public Archive {
 public:
  PaddedArchive(uint64_t begin, uint64_t end, uint64_t at, const uint8_t* data, size_t size)
      : begin_(begin), end_(end), at_(at), data_(data), size_(size) {}
  size_t read_at(uint64_t offset, uint8_t* dest, size_t length) override;

 private:
  uint64_t begin_, end_, at_;
  const uint8_t* data_;
  size_t size_;
};

// The answer to the palette-0 question: the low bit of the input's last byte.
bool pal0_answer(const uint8_t* data, size_t size);

}  // namespace orvalis::fuzz
