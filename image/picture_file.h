#pragma once
// Picture files read back: the BMP and PNG files a user's image editor saves,
// decoded into one form. The files are untrusted: every size and offset is
// checked against the bytes there, and a picture's size is bounded before
// anything is allocated for it.
//
// BMP: BITMAPINFOHEADER (40 bytes), its 52- and 56-byte extensions, V4 (108)
// and V5 (124) headers, and the 12-byte core header; bottom-up and top-down
// (negative height); 1, 4 and 8 bits indexed, 24 and 32 bits. Uncompressed
// only: BI_RGB, or BI_BITFIELDS (and BI_ALPHABITFIELDS) when the masks are the
// plain 32-bit BGRA or BGRX ones. A 32-bit BI_RGB file's fourth byte is read
// as alpha unless it is 0 in every pixel (then the picture is opaque), as
// editors that save alpha that way intend.
// PNG (libpng; not in the Windows build): palette at 1 to 8 bits kept as
// indices, with tRNS as the palette's alpha; grey at 1 to 16 bits, grey and
// alpha, RGB, RGBA, as 8-bit RGBA (16-bit samples scaled to 8 bits, a tRNS
// colour key made transparent); interlaced or not. No gamma is applied. Of
// the ancillary chunks only tRNS is read: the others (text, profiles,
// suggested palettes) are passed over unread, their CRC checked, so that
// none is allocated or inflated.
//
// Indexed pictures whose pixels point past the colour table are refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvalis {

// No picture read has more pixels than this (16384 x 16384), nor a side
// longer than kMaxPictureFileSide.
constexpr uint64_t kMaxPictureFilePixels = uint64_t(16384) * 16384;
constexpr int32_t kMaxPictureFileSide = 1 << 16;

// What a caller takes, held against the file's header before any pixel is
// decoded or allocated.
struct PictureFileLimits {
  // Not 0: the size of the picture the file stands for; a file of any other
  // size is refused.
  int32_t width = 0, height = 0;
  // The most bytes the pixels may take as read (one a pixel when indexed,
  // four as RGBA), whatever bits a pixel the file stores.
  uint64_t decoded_bytes = 4 * kMaxPictureFilePixels;
};

// Every PNG file begins with these 8 bytes; a BMP file with "BM".
inline constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct PictureFile {
  int32_t width = 0, height = 0;
  bool indexed = false;  // pixels are palette indices
  // Bits per pixel as stored in the file: 1, 2, 4, 8 indexed; 24 or 32 BMP;
  // PNG: bits per sample times samples (RGB at 8 bits: 24; grey and alpha at
  // 16 bits: 32).
  uint16_t file_depth = 0;
  // Indexed only: 4 bytes per entry, R G B A, in file order (A = 255 where the
  // file says nothing). As many entries as the file's table holds.
  std::vector<uint8_t> palette;
  // Top row first, no padding: one byte (the index) per pixel when indexed;
  // otherwise R G B A, 4 bytes per pixel.
  std::vector<uint8_t> pixels;
  bool has_alpha = false;  // some pixel or palette entry is not fully opaque
};

// Reads a whole BMP or PNG file held in memory, chosen by its signature.
// Answers true, or false with `why` set to plain words that say what is wrong
// and where ("BMP: RLE-compressed files are not read", "PNG: file truncated").
// Never reads outside [data, data + size). The size in the header is held
// against `limits` (and kMaxPictureFilePixels, kMaxPictureFileSide) before
// anything is allocated for the pixels. On false, `out` holds nothing of use.
bool read_picture_file(const uint8_t* data, size_t size, const PictureFileLimits& limits,
                       PictureFile& out, std::string& why);
bool read_bmp(const uint8_t* data, size_t size, const PictureFileLimits& limits, PictureFile& out,
              std::string& why);
// Not in the Windows build (no libpng there): read_picture_file then refuses
// PNG files with a `why` that says so.
bool read_png(const uint8_t* data, size_t size, const PictureFileLimits& limits, PictureFile& out,
              std::string& why);
// The same with the default limits: any size, up to 1 GiB decoded.
bool read_picture_file(const uint8_t* data, size_t size, PictureFile& out, std::string& why);

// Why a picture of width x height pixels, indexed or not, as the header of a
// file of `format` ("PNG", "BMP") says, is not taken under `limits`; empty
// when it is. Another size than the picture's is said as "is 16384 x 16384;
// the picture is 288 x 136".
std::string picture_size_fault(const char* format, int64_t width, int64_t height, bool indexed,
                               const PictureFileLimits& limits);

// The most bytes a BMP or PNG file of width x height pixels needs as an
// editor may save it: every pixel at 8 bytes (16-bit RGBA stored without
// compression) and a byte a row, with 4 MiB over for headers, palettes and
// metadata; never more than 64 MiB. A caller reading files whole reads none
// larger.
uint64_t most_picture_file_bytes(int32_t width, int32_t height);

}  // namespace orvalis
