// The gallery's BMP and PNG header reader over fuzzed file heads. The input
// is the head, in a buffer exactly its size, and the file is said to be that
// long or much longer; an accepted header must give a sane size.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "gallery/picture_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvalis;
  for (uint64_t file_size : {uint64_t(size), uint64_t(size) + 65536, ~uint64_t(0)}) {
    gallery::PictureHeader h;
    if (gallery::read_picture_header(ByteView{data, size}, file_size, h) != kOk) continue;
    if (h.width < 1 || h.width > gallery::kMaxSide || h.height < 1 || h.height > gallery::kMaxSide)
      __builtin_trap();
  }
  return 0;
}
