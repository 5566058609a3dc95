// checking_sink_overrun none|pixels|palette: hands the fuzz targets' checking
// sink a 100 x 100 picture at 8 bits whose rows or colour table, each in a
// heap block of its own, are whole or one byte short. Built with
// AddressSanitizer, a short one must stop the process with the sanitizer's
// report, as a decoder's picture that reaches past its buffer would stop a
// fuzz run; a whole one is written.
#include <cstdio>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "image/bmp.h"

int main(int argc, char** argv) {
  using namespace orvalis;
  const char* part = argc == 2 ? argv[1] : "";
  constexpr int32_t kSide = 100;
  const size_t pixel_bytes = size_t(bmp_stride(kSide, 8)) * kSide;
  const size_t palette_bytes = bmp_palette_bytes(8);
  const size_t pixels_given = pixel_bytes - (std::strcmp(part, "pixels") == 0 ? 1 : 0);
  const size_t palette_given = palette_bytes - (std::strcmp(part, "palette") == 0 ? 1 : 0);
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[pixels_given]());
  std::unique_ptr<uint8_t[]> palette(new uint8_t[palette_given]());
  fuzz::CheckingSink sink;
  const Picture picture{"OVERRUN", palette.get(), pixels.get(), kSide, kSide, 8, {}};
  const Result r = sink.write(picture);
  std::printf("written: %d, result %d\n", sink.written(), r);
  return r == kOk && sink.written() == 1 ? 0 : 1;
}
