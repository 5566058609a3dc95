#include "image/bmp.h"

#include <cstdio>
#include <string>

#include "image/whole_file.h"

namespace orvalis {

namespace {

void put16(uint8_t* at, uint32_t v) {
  at[0] = uint8_t(v);
  at[1] = uint8_t(v >> 8);
}

void put32(uint8_t* at, uint32_t v) {
  put16(at, v);
  put16(at + 2, v >> 16);
}

bool valid_depth(uint16_t depth) {
  return depth == 1 || depth == 4 || depth == 8 || depth == 24;
}

}  // namespace

uint32_t bmp_stride(int32_t width, uint16_t depth) {
  const uint64_t bits = uint64_t(uint32_t(width)) * depth;
  return uint32_t(bits % 32 == 0 ? bits / 8 : (bits / 32) * 4 + 4);
}

uint32_t bmp_palette_bytes(uint16_t depth) {
  return depth < 16 ? 4u << depth : 0;
}

Result bmp_check(const uint8_t* palette, const uint8_t* pixels, int32_t width, int32_t height,
                 uint16_t depth) {
  if (!valid_depth(depth)) return kBadArgument;
  if (depth < 16 && palette == nullptr) return kBadArgument;
  if (pixels == nullptr) return kBadArgument;
  if (width <= 0 || height <= 0) return kBadArgument;
  // The file size field is 32 bits: refuse what it cannot describe.
  const uint64_t file_bytes = uint64_t(bmp_stride(width, depth)) * uint64_t(height) +
                              bmp_palette_bytes(depth) + kBmpHeaderBytes;
  if (file_bytes > UINT32_MAX) return kBadArgument;
  return kOk;
}

void bmp_header(uint8_t* out, int32_t width, int32_t height, uint16_t depth) {
  const uint32_t palette_bytes = bmp_palette_bytes(depth);
  const uint32_t image_bytes = bmp_stride(width, depth) * uint32_t(height);
  for (size_t i = 0; i < kBmpHeaderBytes; ++i) out[i] = 0;
  out[0] = 'B';
  out[1] = 'M';
  put32(out + 2, palette_bytes + image_bytes + uint32_t(kBmpHeaderBytes));
  put32(out + 10, palette_bytes + uint32_t(kBmpHeaderBytes));
  put32(out + 14, 40);
  put32(out + 18, uint32_t(width));
  put32(out + 22, uint32_t(height));
  put16(out + 26, 1);
  put16(out + 28, depth);
  put32(out + 34, image_bytes);
}

Result bmp_write_file(const char* path, const uint8_t* palette, const uint8_t* pixels,
                      int32_t width, int32_t height, uint16_t depth, TempWatch* watch) {
  const Result checked = bmp_check(palette, pixels, width, height, depth);
  if (checked != kOk) return checked;
  if (path == nullptr) return kBadArgument;
  // A FIFO would block, a device would take the bytes: only a file or a link
  // stands where a picture goes, and either is replaced once the file is whole.
  if (special_entry_at(path)) return kWriteFailed;
  std::string temp;
  std::FILE* file = nullptr;
  const auto make = [&](std::string& name) {
    file = create_temp_stream_beside(path, name);
    return file != nullptr;
  };
  if (watch != nullptr ? !watch->made(temp, make) : !make(temp)) return kWriteFailed;
  // Rows go out in writes of 64 KiB, not of the stream's few KiB: a 24-bit
  // picture of 230 KB is then four writes, not 57.
  std::setvbuf(file, nullptr, _IOFBF, 65536);

  uint8_t header[kBmpHeaderBytes];
  bmp_header(header, width, height, depth);
  const size_t stride = bmp_stride(width, depth);
  const size_t palette_bytes = bmp_palette_bytes(depth);
  // The file header and the information header go out as two writes.
  bool ok = std::fwrite(header, 1, 14, file) == 14 && std::fwrite(header + 14, 1, 40, file) == 40 &&
            (palette_bytes == 0 || std::fwrite(palette, 1, palette_bytes, file) == palette_bytes);
  // Bottom-up: the raster's first row is the file's last.
  for (int32_t row = height - 1; ok && row >= 0; --row)
    ok = std::fwrite(pixels + size_t(row) * stride, 1, stride, file) == stride;
  ok = (std::fclose(file) == 0) && ok;
  if (ok && watch != nullptr) watch->written(temp);
  const auto finish = [&] {
    if (ok && replace_with_temp(temp, path)) return true;
    std::remove(temp.c_str());
    return false;
  };
  return (watch != nullptr ? watch->finished(temp, finish) : finish()) ? kOk : kWriteFailed;
}

}  // namespace orvalis
