#pragma once
// The dialogue's picture files: each written into the current folder as
// NAME.BMP, then the line "done > NAME.BMP" on standard output.

#include <cstdint>

#include "image/picture_sink.h"
#include "image/result.h"

namespace orvalis {

// Writes a BMP file (image/bmp.h) from a colour table and a BMP-ready raster
// (height rows of one stride each, in `rows` order). Prints nothing. The
// file is written whole or not at all (io/pending_file.h), replacing a file
// or a symbolic link at path, never writing through it. Every write and the
// close are checked: on any failure, or when path is something else (a FIFO,
// a folder), nothing is left and -602 answered.
Result bmp_write_file(const char* path, const uint8_t* palette, const uint8_t* pixels,
                      int32_t width, int32_t height, uint16_t depth,
                      RowOrder rows = RowOrder::kTopFirst);

// bmp_write_file, then the line "done > NAME" on standard output.
Result bmp_out(const char* name, const uint8_t* palette, const uint8_t* pixels, int32_t width,
               int32_t height, uint16_t depth, RowOrder rows = RowOrder::kTopFirst);

// The dialogue's sink: bmp_out with the picture's name and ".BMP", so into
// the current directory, with its "done" line.
class BmpOutSink : public PictureSink {
 public:
  Result write(const Picture& picture) override;
  bool takes_bottom_first() const override { return true; }
};

}  // namespace orvalis
