#include "console/bmp_out_sink.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "image/bmp.h"
#include "io/pending_file.h"

namespace orvalis {

namespace {

struct BottomUp {
  const uint8_t *head, *rows;
  size_t head_size, stride, count;
};

// A FIFO would block, a device would take the bytes: only a file or a link
// stands where a picture goes, and either is replaced once the file is whole.
bool write_pieces(const char* path, const io::Pieces& pieces) {
  io::PendingFile::Replace how;
  how.refuse_special = true;
  return io::write_file(path, pieces, true, how);
}

bool write_head_and_body(const char* path, const uint8_t* head, size_t head_size,
                         const uint8_t* body, size_t body_size) {
  const io::Piece both[2] = {{head, head_size}, {body, body_size}};
  return write_pieces(
      path, {2, [](const void* p, size_t i) { return static_cast<const io::Piece*>(p)[i]; }, both});
}

}  // namespace

Result bmp_write_file(const char* path, const uint8_t* palette, const uint8_t* pixels,
                      int32_t width, int32_t height, uint16_t depth, RowOrder rows) {
  const Result checked = bmp_check(palette, pixels, width, height, depth);
  if (checked != kOk) return checked;
  if (path == nullptr) return kBadArgument;
  // The headers and the colour table (at most 256 entries) go out as one
  // piece, then the rows, bottom-up: a raster's first row is the file's last
  // unless it comes bottom row first.
  uint8_t head[kBmpHeaderBytes + (4u << 8)];
  bmp_header(head, width, height, depth);
  const size_t palette_bytes = bmp_palette_bytes(depth);
  if (palette_bytes != 0) std::memcpy(head + kBmpHeaderBytes, palette, palette_bytes);
  const size_t head_size = kBmpHeaderBytes + palette_bytes, stride = bmp_stride(width, depth);
  const size_t body_size = stride * size_t(height);
  if (rows == RowOrder::kBottomFirst)
    return write_head_and_body(path, head, head_size, pixels, body_size) ? kOk : kWriteFailed;
  // The rows of a small picture are put in the file's order here: the system
  // takes dozens of pieces of a few bytes each slower than this one copy.
  constexpr size_t kGatheredBytes = 16384;
  if (body_size <= kGatheredBytes) {
    uint8_t body[kGatheredBytes];
    for (size_t row = 0; row < size_t(height); ++row)
      std::memcpy(body + (size_t(height) - 1 - row) * stride, pixels + row * stride, stride);
    return write_head_and_body(path, head, head_size, body, body_size) ? kOk : kWriteFailed;
  }
  const BottomUp file{head, pixels, head_size, stride, size_t(height)};
  const io::Pieces pieces{file.count + 1,
                          [](const void* p, size_t i) {
                            const BottomUp& f = *static_cast<const BottomUp*>(p);
                            return i == 0 ? io::Piece{f.head, f.head_size}
                                          : io::Piece{f.rows + (f.count - i) * f.stride, f.stride};
                          },
                          &file};
  return write_pieces(path, pieces) ? kOk : kWriteFailed;
}

Result bmp_out(const char* name, const uint8_t* palette, const uint8_t* pixels, int32_t width,
               int32_t height, uint16_t depth, RowOrder rows) {
  const Result written = bmp_write_file(name, palette, pixels, width, height, depth, rows);
  if (written == kOk) std::printf("done > %s\n", name);
  return written;
}

Result BmpOutSink::write(const Picture& p) {
  const std::string file = p.name != nullptr ? std::string(p.name) + ".BMP" : std::string();
  return bmp_out(p.name != nullptr ? file.c_str() : nullptr, p.palette, p.pixels, p.width, p.height,
                 p.depth, p.rows);
}

}  // namespace orvalis
