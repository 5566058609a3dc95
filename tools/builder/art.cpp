/*
 * Pictures are drawn as 16-bit values in a canvas and then converted to stored bytes. Text and
 * frames go through rect(), which does their clipping, while fill_ramp() sets the pixels directly.
 * The conversions take their bytes from pixel_byte(), which gives random ones while the shared
 * noise state is non-zero, so a seed matters at conversion time and leaves the canvas itself
 * unchanged.
 */
#include "tools/builder/art.h"

#include <algorithm>
#include <cstring>

namespace orvalis::builder {

namespace {

// 3 x 5 glyphs, rows top first, bit 2 the left column.
const uint8_t* glyph(char c) {
  // Each number is one row: {2, 6, 2, 2, 7} draws the 1 as .#. ##. .#. .#. and ###.
  static const uint8_t kDigits[10][5] = {
      {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
      {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 2, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
  static const uint8_t kLetters[26][5] = {
      {2, 5, 7, 5, 5}, {6, 5, 6, 5, 6}, {3, 4, 4, 4, 3}, {6, 5, 5, 5, 6}, {7, 4, 6, 4, 7},
      {7, 4, 6, 4, 4}, {3, 4, 5, 5, 3}, {5, 5, 7, 5, 5}, {7, 2, 2, 2, 7}, {1, 1, 1, 5, 2},
      {5, 5, 6, 5, 5}, {4, 4, 4, 4, 7}, {5, 7, 7, 5, 5}, {6, 5, 5, 5, 5}, {2, 5, 5, 5, 2},
      {6, 5, 6, 4, 4}, {2, 5, 5, 6, 3}, {6, 5, 6, 5, 5}, {3, 4, 2, 1, 6}, {7, 2, 2, 2, 2},
      {5, 5, 5, 5, 7}, {5, 5, 5, 5, 2}, {5, 5, 7, 7, 5}, {5, 5, 2, 5, 5}, {5, 5, 2, 2, 2},
      {7, 1, 2, 4, 7}};
  static const uint8_t kSmallS[5] = {0, 3, 4, 1, 6};  // "s", as in KUNSHU_0s
  static const uint8_t kUnderscore[5] = {0, 0, 0, 0, 7};
  static const uint8_t kDash[5] = {0, 0, 7, 0, 0};
  static const uint8_t kBlank[5] = {0, 0, 0, 0, 0};
  if (c >= '0' && c <= '9') return kDigits[c - '0'];
  if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'];
  // Must come before the a to z range, which would draw it as a capital.
  if (c == 's') return kSmallS;
  if (c >= 'a' && c <= 'z') return kLetters[c - 'a'];
  if (c == '_') return kUnderscore;
  if (c == '-') return kDash;
  return kBlank;
}

// The noise generator's state (xorshift32); 0 is off.
uint32_t noise_state = 0;

// The next random byte, or value's low byte when there is no noise.
uint8_t pixel_byte(uint16_t value) {
  // Xorshift never leaves zero and never reaches it from another state, so zero is free to mean
  // off. Each call advances the state, so converting one canvas twice gives different noise unless
  // the seed is set again.
  if (noise_state == 0) return uint8_t(value);
  noise_state ^= noise_state << 13;
  noise_state ^= noise_state >> 17;
  noise_state ^= noise_state << 5;
  return uint8_t(noise_state >> 11);
}

}  // namespace

void set_random_pixels(uint32_t seed) {
  noise_state = seed;
}

void Canvas::rect(int x, int y, int w, int h, uint16_t value) {
  // Clamping both ends keeps at(), which checks nothing, inside the canvas; a rectangle wholly
  // outside leaves the loops empty.
  for (int yy = std::max(0, y); yy < std::min(height, y + h); ++yy)
    for (int xx = std::max(0, x); xx < std::min(width, x + w); ++xx) at(xx, yy) = value;
}

void Canvas::frame(uint16_t value) {
  rect(0, 0, width, 1, value);
  rect(0, height - 1, width, 1, value);
  rect(0, 0, 1, height, value);
  rect(width - 1, 0, 1, height, value);
}

void Canvas::text(int x, int y, const std::string& s, uint16_t value, int scale) {
  for (size_t i = 0; i < s.size(); ++i) {
    const uint8_t* g = glyph(s[i]);
    // Three columns and a gap make four per character: at scale 2 the third one starts 16 pixels
    // right of x.
    const int left = x + int(i) * 4 * scale;
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col)
        if (g[row] & (4 >> col)) rect(left + col * scale, y + row * scale, scale, scale, value);
  }
}

int Canvas::fit_scale(const std::string& s, int w, int h) {
  // The last character needs no gap, so "123" is 11 columns wide and fits 48 x 48 at scale 4. An
  // empty string gives -1, which the inner max keeps out of the division.
  const int text_w = int(s.size()) * 4 - 1;
  return std::max(1, std::min(w / std::max(1, text_w), h / 5));
}

Bytes Canvas::indexed8() const {
  Bytes out(px.size());
  for (size_t i = 0; i < px.size(); ++i) out[i] = pixel_byte(px[i]);
  return out;
}

Bytes Canvas::packed4() const {
  // Pixels pair up across the whole canvas with no row padding, so an odd width makes pairs
  // straddle rows and an odd total drops the last pixel. Values 3 and 10 become 0x3A.
  Bytes out(px.size() / 2);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] =
        noise_state != 0 ? pixel_byte(0) : uint8_t((px[2 * i] & 15) << 4 | (px[2 * i + 1] & 15));
  return out;
}

Bytes Canvas::colour_words() const {
  Bytes out(px.size() * 2);
  for (size_t i = 0; i < px.size(); ++i) {
    // Taken in its own statement because the operands of | have no fixed order, and noise bytes
    // would otherwise depend on the compiler.
    const uint8_t high = pixel_byte(uint16_t(px[i] >> 8));
    put_be16(out, 2 * i, uint32_t(high) << 8 | pixel_byte(px[i] & 255));
  }
  return out;
}

Bytes ramp_palette(int count, int seed) {
  Bytes out(size_t(count) * 2);
  for (int i = 0; i < count; ++i) {
    // Walk red up, then green, then blue, so neighbouring indices differ.
    const int t = (i * 93 / std::max(1, count - 1) + seed * 7) % 93;
    // Each leg of 31 steps fades one component into another, their sum staying 31: t = 0 is full
    // green, 31 full red, 62 full blue.
    const int r = t < 31 ? t : (t < 62 ? 62 - t : 0);
    const int g = t < 31 ? 31 - t : (t < 62 ? 0 : t - 62);
    const int b = t < 31 ? 0 : (t < 62 ? t - 31 : 93 - t);
    put_colour(out, 2 * size_t(i), colour_word(r, g, b));
  }
  // These overwrite the ramp's ends, so they follow the loop. With a count of 1 both hit the same
  // entry and white remains.
  put_colour(out, 0, colour_word(2, 2, 4));
  put_colour(out, 2 * size_t(count - 1), colour_word(31, 31, 31));
  return out;
}

void fill_ramp(Canvas& c, int first, int last) {
  // The right half of a row is one index ahead of the left, and the modulo wraps it: for indices 1
  // to 14 over 48 rows, the last row is 14 on the left and 1 on the right.
  const int span = last - first + 1;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      c.at(x, y) = uint16_t(first + (y * span / c.height + x * 2 / std::max(1, c.width)) % span);
}

}  // namespace orvalis::builder
