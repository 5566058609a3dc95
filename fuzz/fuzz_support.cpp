#include "fuzz/fuzz_support.h"

#include <cstdlib>
#include <cstring>

#include "image/bmp.h"

namespace orvalis::fuzz {

namespace {

volatile uint8_t g_touched;

uint8_t touch(const uint8_t* bytes, size_t length) {
  uint8_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum = uint8_t(sum + bytes[i]);
  return sum;
}

// Upper-case letters, digits, '_' and an "s" (KUNSHU_0s): a file name's stem.
bool plain_stem(const char* name) {
  const size_t length = std::strlen(name);
  if (length < 1 || length > 28) return false;
  for (size_t i = 0; i < length; ++i) {
    const char c = name[i];
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == 's';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result CheckingSink::write(const Picture& p) {
  if (p.name == nullptr || !plain_stem(p.name)) std::abort();
  const Result checked = bmp_check(p.palette, p.pixels, p.width, p.height, p.depth);
  if (checked != kOk) return checked;
  uint8_t sum = 0;
  if (p.palette != nullptr) sum = touch(p.palette, bmp_palette_bytes(p.depth));
  const size_t stride = bmp_stride(p.width, p.depth);
  sum = uint8_t(sum + touch(p.pixels, stride * size_t(p.height)));
  g_touched = sum;
  ++written_;
  return kOk;
}

bool pal0_answer(const uint8_t* data, size_t size) {
  return size > 0 && (data[size - 1] & 1) != 0;
}

}  // namespace orvalis::fuzz
