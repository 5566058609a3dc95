#pragma once
// The palette-0 choice of a run: the dialogue asks for it before sets 6 to 8,
// the command-line tool takes --pal0. It is a setting of the run, not of the
// process: two extractions side by side may choose differently.
#include "image/picture_sink.h"

namespace orvalis {

// Hands every picture on to `next`; with `force`, entry 0 of its colour table
// becomes 01 01 01 00 whatever its colour word was (the table is copied, the
// decoder's own stays as it is). Without, and for 24-bit pictures, pictures
// pass unchanged.
class Pal0Sink : public PictureSink {
 public:
  Pal0Sink(PictureSink& next, bool force) : next_(next), force_(force) {}
  Result write(const Picture& picture) override;
  bool takes_bottom_first() const override { return next_.takes_bottom_first(); }
  uint8_t* room(int32_t width, int32_t height, uint16_t depth) override {
    return next_.room(width, height, depth);
  }

 private:
  PictureSink& next_;
  bool force_;
};

}  // namespace orvalis
