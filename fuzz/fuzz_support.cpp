#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image/bmp.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVALIS_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORVALIS_ASAN 1
#endif
#if ORVALIS_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace orvalis::fuzz {

namespace {

// Volatile, so the compiler must keep the store and cannot drop the sums, and the reads behind
// them, as unused.
volatile uint8_t g_touched;

// Reads [bytes, bytes + length) as a file writer would, so that a byte
// outside the picture's buffer is caught. Under AddressSanitizer the shadow of
// the whole range is asked at once (a loop of instrumented loads costs far
// more than the decoding it checks), a poisoned byte is then read to get the
// usual report, and one byte of every page is read so that a page that is
// not mapped at all faults as a full read would.
uint8_t touch(const uint8_t* bytes, size_t length) {
  uint8_t sum = 0;
#if ORVALIS_ASAN
  if (length == 0) return 0;
  if (const void* bad = __asan_region_is_poisoned(const_cast<uint8_t*>(bytes), length))
    return *static_cast<const volatile uint8_t*>(bad);
  constexpr uintptr_t kPage = 4096;
  const uintptr_t end = reinterpret_cast<uintptr_t>(bytes) + length;
  for (uintptr_t at = reinterpret_cast<uintptr_t>(bytes); at < end; at = (at | (kPage - 1)) + 1)
    sum = uint8_t(sum + *reinterpret_cast<const uint8_t*>(at));
  sum = uint8_t(sum + bytes[length - 1]);
#else
  for (size_t i = 0; i < length; ++i) sum = uint8_t(sum + bytes[i]);
#endif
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

size_t PaddedArchive::read_at(uint64_t offset, uint8_t* dest, size_t length) {
  if (offset < begin_ || offset >= end_) return 0;
  const size_t got = size_t(std::min<uint64_t>(length, end_ - offset));
  std::memset(dest, 0, got);
  // The part of [offset, offset + got) that the data covers.
  const uint64_t from = std::max(offset, at_);
  const uint64_t to = std::min(offset + got, at_ + size_);
  if (from < to) std::memcpy(dest + (from - offset), data_ + (from - at_), size_t(to - from));
  return got;
}

bool pal0_answer(const uint8_t* data, size_t size) {
  // Empty input answers false; a last byte of 3 answers true, 2 false.
  return size > 0 && (data[size - 1] & 1) != 0;
}

}  // namespace orvalis::fuzz
