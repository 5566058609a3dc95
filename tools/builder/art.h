#pragma once
// Drawing for sample pictures a person can check at a glance: a ramp that
// shows a wrong palette or a flipped or shifted row, and the picture's own
// number in large digits (mirrored digits give a flip away).
#include <cstdint>
#include <string>
#include <vector>

#include "tools/builder/archive_builder.h"

namespace orvalis::builder {

// A picture of values, one per pixel: palette indices, or colour words.
struct Canvas {
  int width;
  int height;
  std::vector<uint16_t> px;

  Canvas(int w, int h, uint16_t fill = 0) : width(w), height(h), px(size_t(w) * size_t(h), fill) {}
  uint16_t& at(int x, int y) { return px[size_t(y) * size_t(width) + size_t(x)]; }

  // Text of digits, letters A-Z (lower case as upper, but for a small s),
  // '_' and '-' in a 3 x 5 font, each font pixel
  // scale x scale; clipped at the edges.
  void text(int x, int y, const std::string& s, uint16_t value, int scale);
  void rect(int x, int y, int w, int h, uint16_t value);
  // A one-pixel frame around the whole canvas.
  void frame(uint16_t value);
  // Largest scale at which s fits into w x h (at least 1).
  static int fit_scale(const std::string& s, int w, int h);

  // Stored forms: one byte a pixel; two pixels a byte, the left one high;
  // big-endian colour words.
  Bytes indexed8() const;
  Bytes packed4() const;
  Bytes colour_words() const;
};

// Noise for benchmarks: with a non-zero seed, every stored form made after
// this call holds random bytes in place of the canvas's pixels (the same
// sizes, so the archive keeps its layout and its pictures their sizes). Seed 0
// turns it off again. Pictures of noise show how the tools do on pictures that
// hardly compress.
void set_random_pixels(uint32_t seed);

// A palette of count colour words: a ramp through the hues, with entry 0
// dark and the last entry white, so that text drawn in the last index stands
// out on a ramp drawn with the others. seed shifts the ramp.
Bytes ramp_palette(int count, int seed);

// A ramp over the canvas in indices [first, last]: rows step down the ramp,
// so that a flipped picture shows the ramp upside down.
void fill_ramp(Canvas& c, int first, int last);

}  // namespace orvalis::builder
