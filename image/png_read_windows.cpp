// read_png on Windows: the pixels decoded by the Windows Imaging Component
// (WIC), which ships with every Windows since Vista and keeps palette
// indices; everything else here. libpng has no mingw-w64 package.
//
// The file is walked first, chunk by chunk (u32 length, 4-byte type, data,
// u32 CRC over type and data): every CRC is checked, IHDR must come first
// and IEND last. Of the ancillary chunks only tRNS is read; WIC is handed a
// copy that holds IHDR, PLTE (for a palette), the IDAT chunks and IEND
// alone, so that no text, profile or suggested palette is ever allocated or
// inflated, no gamma is applied, and the transparency is this file's own
// reading: a palette's alpha, or the colour key of a grey or RGB picture,
// compared with the samples at their full depth. The samples WIC gives at
// the file's depth become what libpng's reader makes of them elsewhere:
// indices one byte each, else 8-bit RGBA, 16-bit samples scaled as libpng
// scales them, grey of 1, 2 and 4 bits widened as libpng widens it.
#include <windows.h>
// (the GUIDs defined in this file)
#include <initguid.h>
//
#include <wincodec.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "image/byte_view.h"
#include "image/crc32.h"
#include "image/picture_file.h"
#include "image/png_head.h"

namespace orvalis {

namespace {

constexpr uint64_t kDeflateMostExpansion = 1032;
constexpr uint8_t kPalette = 3, kGrey = 0, kRgb = 2;

bool refuse(std::string& why, PictureFile& out, const char* text) {
  out = PictureFile{};
  why = text;
  return false;
}

// What the walk over the chunks found.
struct Chunks {
  uint32_t width = 0, height = 0;
  uint8_t bit_depth = 0, colour_type = 0, interlace = 0;
  const uint8_t* palette = nullptr;  // PLTE's data
  uint32_t palette_bytes = 0;
  const uint8_t* trns = nullptr;  // tRNS's data, when its CRC holds
  uint32_t trns_bytes = 0;
  uint64_t idat_bytes = 0;
  std::vector<uint8_t> stream;  // what WIC reads
};

int channels_of(uint8_t colour_type) {
  switch (colour_type) {
    case 0:
    case 3:
      return 1;
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
  }
  return 0;
}

bool valid_depth(uint8_t colour_type, uint8_t depth) {
  switch (colour_type) {
    case 0:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
      return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
      return depth == 8 || depth == 16;
  }
  return false;
}

// Walks the file; false with `why` set.
bool walk(ByteView v, Chunks& c, std::string& why) {
  c.stream.assign(v.data, v.data + sizeof kPngSignature);
  bool ended = false;
  for (uint64_t at = sizeof kPngSignature; !ended;) {
    if (!v.fits(size_t(at), 8)) return (why = "PNG: file truncated"), false;
    const uint32_t length = v.be32(size_t(at));
    const uint8_t* type = v.data + at + 4;
    if (length > 0x7FFFFFFFu || !v.fits(size_t(at), size_t(length) + 12))
      return (why = "PNG: file truncated"), false;
    const uint8_t* data = type + 4;
    const bool critical = (type[0] & 0x20) == 0;
    const bool sound = crc32_of(type, size_t(length) + 4) == ByteView{data + length, 4}.be32(0);
    const auto is = [type](const char* name) { return std::memcmp(type, name, 4) == 0; };
    if (at == sizeof kPngSignature && !is("IHDR"))
      return (why = "PNG: the first chunk is not a 13-byte IHDR"), false;
    if (!sound && critical) {
      char text[64];
      std::snprintf(text, sizeof text, "PNG: %.4s: CRC error", reinterpret_cast<const char*>(type));
      return (why = text), false;
    }
    const uint8_t* chunk = v.data + at;
    bool kept = false;
    if (is("IHDR")) {
      if (length != 13 || c.width != 0) return (why = "PNG: IHDR: invalid"), false;
      const ByteView h{data, 13};
      c.width = h.be32(0);
      c.height = h.be32(4);
      c.bit_depth = data[8];
      c.colour_type = data[9];
      c.interlace = data[12];
      if (!valid_depth(c.colour_type, c.bit_depth) || data[10] != 0 || data[11] != 0 ||
          c.interlace > 1)
        return (why = "PNG: IHDR: invalid"), false;
      kept = true;
    } else if (is("PLTE")) {
      // Elsewhere than in a paletted picture a suggestion, passed over.
      if (c.colour_type == kPalette) {
        if (length % 3 != 0 || length == 0 || length > 768 || c.palette != nullptr)
          return (why = "PNG: PLTE: invalid"), false;
        // As libpng takes it: no more entries than the depth can index.
        c.palette = data;
        c.palette_bytes = std::min<uint32_t>(length, 3u << c.bit_depth);
        kept = true;
      }
    } else if (is("tRNS")) {
      // As libpng takes it, else passed over: once, before the image data,
      // after the palette and no longer than it, or one grey or RGB sample.
      const bool fits = c.colour_type == kPalette
                            ? c.palette != nullptr && length > 0 && length <= c.palette_bytes / 3
                        : c.colour_type == kGrey ? length == 2
                        : c.colour_type == kRgb  ? length == 6
                                                 : false;
      if (sound && fits && c.trns == nullptr && c.idat_bytes == 0) {
        c.trns = data;
        c.trns_bytes = length;
      }
    } else if (is("IDAT")) {
      c.idat_bytes += length;
      kept = true;
    } else if (is("IEND")) {
      ended = kept = true;
    } else if (critical) {
      char text[64];
      std::snprintf(text, sizeof text, "PNG: %.4s: unknown critical chunk",
                    reinterpret_cast<const char*>(type));
      return (why = text), false;
    }
    if (kept) c.stream.insert(c.stream.end(), chunk, chunk + length + 12);
    at += uint64_t(length) + 12;
  }
  if (c.idat_bytes == 0) return (why = "PNG: no image data"), false;
  if (c.colour_type == kPalette && c.palette == nullptr)
    return (why = "PNG: no PLTE, the palette of a paletted picture"), false;
  return true;
}

template <typename T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p != nullptr) p->Release();
  }
};

// The one factory, made on first use. Every thread that reads joins COM's
// multithreaded apartment, in which the factory serves all of them. Neither
// is ever let go: threads end, and the process with them, at moments when
// COM may already be gone (the C runtime ends a thread's locals after the
// system has unloaded COM's libraries), and letting go then crashes.
IWICImagingFactory* factory() {
  thread_local const bool joined = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  (void)joined;
  static IWICImagingFactory* const made = [] {
    IWICImagingFactory* f = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(&f))))
      return static_cast<IWICImagingFactory*>(nullptr);
    return f;
  }();
  return made;
}

// The 16-bit sample as libpng's png_set_scale_16 makes it 8 bits: v * 255
// / 65535, rounded.
uint8_t scaled(uint16_t v) {
  const int high = v >> 8;
  return uint8_t(high + ((((v & 0xFF) - high + 128) * 65535) >> 24));
}

// The samples WIC gave (rows of `stride` bytes in the format's layout) as
// 8-bit RGBA, with the colour key where the file has one.
struct Layout {
  int bits;                     // per sample
  int samples;                  // per pixel
  int red, green, blue, alpha;  // sample positions; alpha -1 when none
};

uint32_t sample_at(const uint8_t* row, const Layout& l, uint32_t x, int s) {
  if (l.bits == 16) {
    const uint8_t* p = row + (size_t(x) * l.samples + s) * 2;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;  // WIC's 16-bit samples are little-endian
  }
  if (l.bits == 8) return row[size_t(x) * l.samples + s];
  const size_t bit = size_t(x) * l.bits;
  return uint32_t(row[bit / 8] >> (8 - l.bits - bit % 8)) & ((1u << l.bits) - 1);
}

uint8_t as_8_bits(uint32_t v, int bits) {
  switch (bits) {
    case 16:
      return scaled(uint16_t(v));
    case 8:
      return uint8_t(v);
    case 4:
      return uint8_t(v * 0x11);
    case 2:
      return uint8_t(v * 0x55);
    default:
      return uint8_t(v * 0xFF);
  }
}

bool layout_of(const WICPixelFormatGUID& f, Layout& l) {
  const struct {
    const GUID* format;
    Layout layout;
  } kFormats[] = {
      {&GUID_WICPixelFormatBlackWhite, {1, 1, 0, 0, 0, -1}},
      {&GUID_WICPixelFormat2bppGray, {2, 1, 0, 0, 0, -1}},
      {&GUID_WICPixelFormat4bppGray, {4, 1, 0, 0, 0, -1}},
      {&GUID_WICPixelFormat8bppGray, {8, 1, 0, 0, 0, -1}},
      {&GUID_WICPixelFormat16bppGray, {16, 1, 0, 0, 0, -1}},
      {&GUID_WICPixelFormat24bppBGR, {8, 3, 2, 1, 0, -1}},
      {&GUID_WICPixelFormat24bppRGB, {8, 3, 0, 1, 2, -1}},
      {&GUID_WICPixelFormat48bppRGB, {16, 3, 0, 1, 2, -1}},
      {&GUID_WICPixelFormat32bppBGRA, {8, 4, 2, 1, 0, 3}},
      {&GUID_WICPixelFormat32bppRGBA, {8, 4, 0, 1, 2, 3}},
      {&GUID_WICPixelFormat64bppRGBA, {16, 4, 0, 1, 2, 3}},
  };
  for (const auto& k : kFormats)
    if (IsEqualGUID(f, *k.format)) {
      l = k.layout;
      return true;
    }
  return false;
}

int index_bits_of(const WICPixelFormatGUID& f) {
  if (IsEqualGUID(f, GUID_WICPixelFormat1bppIndexed)) return 1;
  if (IsEqualGUID(f, GUID_WICPixelFormat2bppIndexed)) return 2;
  if (IsEqualGUID(f, GUID_WICPixelFormat4bppIndexed)) return 4;
  if (IsEqualGUID(f, GUID_WICPixelFormat8bppIndexed)) return 8;
  return 0;
}

}  // namespace

bool read_png(const uint8_t* data, size_t size, const PictureFileLimits& limits, PictureFile& out,
              std::string& why) {
  out = PictureFile{};
  why = png_head_fault(data, size, limits);
  if (!why.empty()) return false;
  const ByteView v{data, size};
  Chunks c;
  try {
    if (!walk(v, c, why)) {
      const std::string said = why;
      return refuse(why, out, said.c_str());
    }
  } catch (const std::bad_alloc&) {
    return refuse(why, out, "PNG: not enough memory for the picture");
  }
  const bool indexed = c.colour_type == kPalette;
  const int channels = channels_of(c.colour_type);
  const uint64_t image_bits = uint64_t(c.width) * c.height * uint64_t(c.bit_depth * channels);
  if (image_bits / 8 > c.idat_bytes * kDeflateMostExpansion + 4096) {
    char text[160];
    std::snprintf(text, sizeof text, "PNG: %llu bytes of image data cannot hold %u x %u pixels",
                  (unsigned long long)c.idat_bytes, unsigned(c.width), unsigned(c.height));
    return refuse(why, out, text);
  }

  IWICImagingFactory* wic = factory();
  if (wic == nullptr) return refuse(why, out, "PNG: the Windows Imaging Component is not there");
  Released<IWICStream> stream;
  Released<IWICBitmapDecoder> decoder;
  Released<IWICBitmapFrameDecode> frame;
  WICPixelFormatGUID format;
  UINT width = 0, height = 0;
  if (FAILED(wic->CreateStream(&stream.p)) ||
      FAILED(stream.p->InitializeFromMemory(c.stream.data(), DWORD(c.stream.size()))) ||
      FAILED(wic->CreateDecoder(GUID_ContainerFormatPng, nullptr, &decoder.p)) ||
      FAILED(decoder.p->Initialize(stream.p, WICDecodeMetadataCacheOnDemand)) ||
      FAILED(decoder.p->GetFrame(0, &frame.p)) || FAILED(frame.p->GetPixelFormat(&format)) ||
      FAILED(frame.p->GetSize(&width, &height)))
    return refuse(why, out, "PNG: the image data cannot be decoded");
  if (width != c.width || height != c.height)
    return refuse(why, out, "PNG: decoded at another size than its header says");

  const int index_bits = index_bits_of(format);
  Layout layout{};
  if (indexed ? index_bits != c.bit_depth : !layout_of(format, layout))
    return refuse(why, out, "PNG: decoded to an unexpected pixel format");
  const int bits = indexed ? index_bits : layout.bits * layout.samples;
  const size_t stride = (size_t(width) * size_t(bits) + 31) / 32 * 4;
  std::vector<uint8_t> rows;
  try {
    rows.resize(stride * height);
    out.pixels.resize(size_t(width) * height * (indexed ? 1 : 4));
  } catch (const std::bad_alloc&) {
    return refuse(why, out, "PNG: not enough memory for the picture");
  }
  if (FAILED(frame.p->CopyPixels(nullptr, UINT(stride), UINT(rows.size()), rows.data())))
    return refuse(why, out, "PNG: the image data cannot be decoded");

  out.width = int32_t(width);
  out.height = int32_t(height);
  out.indexed = indexed;
  out.file_depth = uint16_t(c.bit_depth * channels);
  if (indexed) {
    const Layout packed{index_bits, 1, 0, 0, 0, -1};
    const uint32_t count = c.palette_bytes / 3;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t index = sample_at(rows.data() + y * stride, packed, x, 0);
        if (index >= count) {
          char text[160];
          std::snprintf(text, sizeof text,
                        "PNG: pixel (%u, %u) is colour %u, past the %u colours of the palette",
                        unsigned(x), unsigned(y), unsigned(index), unsigned(count));
          return refuse(why, out, text);
        }
        out.pixels[size_t(y) * width + x] = uint8_t(index);
      }
    out.palette.resize(size_t(count) * 4);
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t* rgba = out.palette.data() + 4 * size_t(i);
      std::memcpy(rgba, c.palette + 3 * size_t(i), 3);
      rgba[3] = i < c.trns_bytes ? c.trns[i] : 255;
      out.has_alpha = out.has_alpha || rgba[3] != 255;
    }
    return true;
  }
  // The colour key of a grey or RGB picture, as samples at the file's depth
  // (the low bits of each 16-bit word).
  const bool keyed = c.trns != nullptr;
  const uint32_t mask = c.bit_depth == 16 ? 0xFFFF : (1u << c.bit_depth) - 1;
  uint32_t key[3] = {};
  for (int s = 0; keyed && s < (c.colour_type == kGrey ? 1 : 3); ++s)
    key[s] = ByteView{c.trns, c.trns_bytes}.be16(size_t(2 * s)) & mask;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = rows.data() + y * stride;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t r = sample_at(row, layout, x, layout.red);
      const uint32_t g = sample_at(row, layout, x, layout.green);
      const uint32_t b = sample_at(row, layout, x, layout.blue);
      uint8_t* p = out.pixels.data() + (size_t(y) * width + x) * 4;
      p[0] = as_8_bits(r, layout.bits);
      p[1] = as_8_bits(g, layout.bits);
      p[2] = as_8_bits(b, layout.bits);
      p[3] =
          layout.alpha >= 0 ? as_8_bits(sample_at(row, layout, x, layout.alpha), layout.bits) : 255;
      if (keyed &&
          (c.colour_type == kGrey ? r == key[0] : r == key[0] && g == key[1] && b == key[2]))
        p[3] = 0;
      out.has_alpha = out.has_alpha || p[3] != 255;
    }
  }
  return true;
}

}  // namespace orvalis
