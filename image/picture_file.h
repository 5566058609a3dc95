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
// colour key made transparent); interlaced or not. No gamma is applied.
//
// Indexed pictures whose pixels point past the colour table are refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvalis {

// The largest picture read: about 16384 x 16384 pixels, 1 GiB as RGBA.
constexpr uint64_t kMaxPictureFilePixels = uint64_t(16384) * 16384;
// No side may be longer than this, whatever the other.
constexpr int32_t kMaxPictureFileSide = 1 << 16;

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
// Never reads outside [data, data + size); refuses pictures of more than
// kMaxPictureFilePixels pixels, or a side longer than kMaxPictureFileSide,
// before allocating. On false, `out` holds nothing of use.
bool read_picture_file(const uint8_t* data, size_t size, PictureFile& out, std::string& why);
bool read_bmp(const uint8_t* data, size_t size, PictureFile& out, std::string& why);
// Not in the Windows build (no libpng there): read_picture_file then refuses
// PNG files with a `why` that says so.
bool read_png(const uint8_t* data, size_t size, PictureFile& out, std::string& why);

// The same, refusing pictures of more than max_pixels pixels (never more than
// kMaxPictureFilePixels): for callers that want less work per file, such as
// the fuzz target.
bool read_picture_file(const uint8_t* data, size_t size, uint64_t max_pixels, PictureFile& out,
                       std::string& why);
bool read_bmp(const uint8_t* data, size_t size, uint64_t max_pixels, PictureFile& out,
              std::string& why);
bool read_png(const uint8_t* data, size_t size, uint64_t max_pixels, PictureFile& out,
              std::string& why);

}  // namespace orvalis
