#pragma once
// Size and transparency of a picture file, from its header alone. The files
// are our own output, but a folder handed to the gallery may hold anything,
// so every field is checked against the bytes actually read.
//
// BMP: the headers as image/bmp_header.h reads them; transparent when a
// 32-bit picture has bit-field masks with an alpha mask.
// PNG: 8-byte signature, then chunks (u32 length, 4-byte type, data, u32 CRC),
// all numbers big-endian; IHDR first (u32 width, u32 height, u8 bit depth,
// u8 colour type, ...). Transparency is an alpha channel (colour types 4, 6)
// or a tRNS chunk, which stands before the first IDAT.
#include <cstdint>

#include "image/byte_view.h"
#include "image/picture_file.h"
#include "image/result.h"

namespace orvalis::gallery {

enum class PictureFormat { bmp, png };

struct PictureHeader {
  PictureFormat format = PictureFormat::bmp;
  int32_t width = 0;   // pixels, positive
  int32_t height = 0;  // pixels, positive
  int depth = 0;       // bits per pixel (BMP) or per sample (PNG)
  bool transparent = false;
  bool indexed = false;  // pixels are palette indices (BMP at 1 to 8 bits, PNG colour type 3)
};

// Pictures wider or taller than this are refused; ours are at most 320.
constexpr int32_t kMaxSide = kMaxPictureFileSide;

// Reads the header from the first bytes of a file whose whole size is
// file_size (head.size may be less). Answers kOk, or kNotSupported for
// anything that is not a well-formed BMP or PNG header of a sane size, and for
// a BMP whose pixel rows would run past the end of the file.
Result read_picture_header(ByteView head, uint64_t file_size, PictureHeader& out);

}  // namespace orvalis::gallery
