/*
 * Exercises the picture gallery from its header reader up to the finished HTML page. The first
 * tests build BMP and PNG bytes in memory, patch single fields and check what the header reader
 * accepts; the later ones write such files into a temporary folder, collect them into a Gallery
 * and compare its sections, groups, colours and offsets, or the rendered page. Helpers at the top
 * and between the tests make the files and turn results into plain values that compare and print
 * easily. The tests share no state: those that need a folder make their own TempDir, and pictures
 * must be on disk before the folder is collected.
 */
#include "gallery/gallery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "extract/picture_sets.h"
#include "gallery/picture_colours.h"
#include "image/bmp.h"
#include "tests/support/test_support.h"
#ifndef _WIN32
#include "image/encode.h"  // PNG files: not in the Windows build, which reads no PNG
#endif

namespace orvalis::gallery {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::TempDir;

// Patches four bytes in place, lowest byte first, so b must already reach at + 4: 108 written at
// 14 leaves 6C 00 00 00 in bytes 14 to 17. Negative numbers are passed as their uint32_t bit
// pattern.
void put_le32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void put_le16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
// Appends instead of patching, highest byte first, because a PNG is built front to back and stores
// its numbers big-endian.
void put_be32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

// A whole BMP file as bmp_write_file writes it (pixels all zero).
Bytes bmp_file(int32_t width, int32_t height, uint16_t depth) {
  const size_t pixels_at = kBmpHeaderBytes + bmp_palette_bytes(depth);
  // The vector starts out all zero, which is what leaves the palette and pixels blank; only the
  // headers are filled in afterwards.
  Bytes f(pixels_at + size_t(bmp_stride(width, depth)) * size_t(height));
  bmp_header(f.data(), width, height, depth);
  return f;
}

// Lays a chunk out as length, type, data, CRC, where the length counts the data alone. Exactly
// four characters of type are copied, without the ending NUL, so shorter names must not be passed.
void add_chunk(Bytes& png, const char* type, const Bytes& data) {
  put_be32(png, uint32_t(data.size()));
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put_be32(png, 0);  // CRC, not looked at
}

Bytes png_head(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour_type) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  // Two sizes of four bytes plus these five make the 13 bytes a PNG requires of IHDR; the last
  // three are compression, filter and interlace, all 0.
  ihdr.insert(ihdr.end(), {depth, colour_type, 0, 0, 0});
  add_chunk(png, "IHDR", ihdr);
  return png;
}

// A file_size of 0 means that b is the whole file. Another value lets b act as just the head of a
// longer file.
Result header_of(const Bytes& b, PictureHeader& h, uint64_t file_size = 0) {
  return read_picture_header(ByteView{b.data(), b.size()}, file_size ? file_size : b.size(), h);
}

TEST(PictureHeader, BmpFilesAsWeWriteThem) {
  struct Case {
    int32_t width, height;
    uint16_t depth;
  };
  // The rows differ in padding: 9 pixels at 1 bit need two bytes and are padded to four, while 8
  // pixels at 4 bits fill four bytes exactly.
  const Case cases[] = {{48, 48, 8}, {288, 136, 24}, {9, 3, 1}, {64, 15, 4}, {8, 64, 4}};
  for (const Case& c : cases) {
    PictureHeader h;
    ASSERT_EQ(header_of(bmp_file(c.width, c.height, c.depth), h), kOk) << c.width;
    EXPECT_EQ(h.format, PictureFormat::bmp);
    EXPECT_EQ(h.width, c.width);
    EXPECT_EQ(h.height, c.height);
    EXPECT_EQ(h.depth, c.depth);
    EXPECT_FALSE(h.transparent);
  }
}

TEST(PictureHeader, BmpVariantsAndRefusals) {
  const Bytes good = bmp_file(24, 32, 4);
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(Bytes&);
    Result result;
    int32_t height;
  };
  // The patched offsets are BMP header fields: 10 is where the pixels start, 14 the info header's
  // length, 18 the width, 22 the height, 26 the planes and 28 the depth. A negative height means
  // the top row comes first, so -32 is reported as 32; INT32_MIN is refused, having no positive
  // counterpart in 32 bits.
  const Case cases[] = {
      {"top row first", [](Bytes& b) { put_le32(b, 22, uint32_t(-32)); }, kOk, 32},
      {"height INT32_MIN", [](Bytes& b) { put_le32(b, 22, 0x80000000u); }, kNotSupported, 0},
      {"width 0", [](Bytes& b) { put_le32(b, 18, 0); }, kNotSupported, 0},
      {"width negative", [](Bytes& b) { put_le32(b, 18, uint32_t(-24)); }, kNotSupported, 0},
      {"width too large", [](Bytes& b) { put_le32(b, 18, kMaxSide + 1); }, kNotSupported, 0},
      {"height 0", [](Bytes& b) { put_le32(b, 22, 0); }, kNotSupported, 0},
      {"two planes", [](Bytes& b) { put_le16(b, 26, 2); }, kNotSupported, 0},
      {"depth 3", [](Bytes& b) { put_le16(b, 28, 3); }, kNotSupported, 0},
      {"info header of 20 bytes", [](Bytes& b) { put_le32(b, 14, 20); }, kNotSupported, 0},
      {"not BM", [](Bytes& b) { b[1] = 'A'; }, kNotSupported, 0},
      {"pixels start past the end", [](Bytes& b) { put_le32(b, 10, 0xFFFFFFF0u); }, kNotSupported,
       0},
      {"last row cut short", [](Bytes& b) { b.pop_back(); }, kNotSupported, 0},
      {"core header",
       [](Bytes& b) {
         // The 12-byte core header holds width, height, planes and depth as 16-bit fields at 18,
         // 20, 22 and 24, so the same 24 x 32 picture has to be read from other places. The pixel
         // offset at 10 stays as it was.
         put_le32(b, 14, 12);
         put_le16(b, 18, 24);
         put_le16(b, 20, 32);
         put_le16(b, 22, 1);
         put_le16(b, 24, 4);
       },
       kOk, 32},
  };
  for (const Case& c : cases) {
    // Each case changes a fresh copy, so one damaged field never carries over into the next case.
    Bytes b = good;
    c.change(b);
    PictureHeader h;
    EXPECT_EQ(header_of(b, h), c.result) << c.what;
    // A refused header has no height to compare; the 0 in those rows is not looked at.
    if (c.result == kOk) {
      EXPECT_EQ(h.height, c.height) << c.what;
    }
  }
}

TEST(PictureHeader, EveryShortHeadIsRefusedWithoutReadingPastIt) {
  const Bytes good = bmp_file(24, 32, 4);
  const Bytes png = png_head(24, 32, 4, 3);
  for (const Bytes* file : {&good, &png}) {
    // BMP: both headers; PNG: signature, IHDR's length and type, its 13 bytes.
    const size_t need = file == &good ? kBmpHeaderBytes : 8 + 8 + 13;
    // Tries every length from nothing at all to one byte less than needed, so a cut inside any
    // field is covered.
    for (size_t n = 0; n < need; ++n) {
      const Bytes head(file->begin(), file->begin() + ptrdiff_t(n));  // exactly n bytes
      PictureHeader h;
      // The full file size is passed with the short head, so a refusal has to come from the
      // missing bytes and not from a file that looks too small. The vector holds n bytes and no
      // more, which lets a memory checker notice a read beyond them.
      EXPECT_EQ(read_picture_header(ByteView{head.data(), head.size()}, file->size(), h),
                kNotSupported)
          << n;
    }
  }
}

TEST(PictureHeader, Bmp32WithAlphaMaskIsTransparent) {
  // A 14-byte file header, a 108-byte info header and 2 x 2 pixels of four bytes each, 138 bytes
  // in all. It is built by hand because the alpha mask lies beyond the basic 40-byte info header.
  Bytes b(14 + 108 + 4 * 2 * 2);
  b[0] = 'B';
  b[1] = 'M';
  put_le32(b, 10, 14 + 108);
  put_le32(b, 14, 108);
  put_le32(b, 18, 2);
  put_le32(b, 22, 2);
  put_le16(b, 26, 1);
  put_le16(b, 28, 32);
  // Compression 3 says that the colour channels are described by bit masks; the alpha mask is the
  // one 52 bytes into the info header.
  put_le32(b, 30, 3);
  put_le32(b, 14 + 52, 0xFF000000u);
  PictureHeader h;
  ASSERT_EQ(header_of(b, h), kOk);
  EXPECT_TRUE(h.transparent);
  // The same h is read into again on purpose: it still says transparent from the first read, so
  // the reader must clear the flag and not merely leave it unset.
  put_le32(b, 14 + 52, 0);
  ASSERT_EQ(header_of(b, h), kOk);
  EXPECT_FALSE(h.transparent);
}

TEST(PictureHeader, PngSizesAndTransparency) {
  struct Case {
    const char* what;
    uint8_t depth, colour_type;
    Bytes trns;  // empty: no tRNS chunk
    bool trns_after_idat;
    Result result;
    bool transparent;
  };
  // In a palette picture tRNS holds one alpha byte per entry, and entries it leaves out are
  // opaque, so {255, 255} makes nothing transparent and {0, 255, 255} clears entry 0. For RGB it
  // is a colour key of three 16-bit samples, hence six bytes. The refused rows pair a depth with a
  // colour type that PNG does not allow.
  const Case cases[] = {
      {"palette, 4 bits", 4, 3, {}, false, kOk, false},
      {"palette, 8 bits, entry 0 clear", 8, 3, {0, 255, 255}, false, kOk, true},
      {"palette, tRNS all opaque", 8, 3, {255, 255}, false, kOk, false},
      {"tRNS after the first IDAT", 8, 3, {0}, true, kOk, false},
      {"RGB", 8, 2, {}, false, kOk, false},
      {"RGB with colour key", 8, 2, {0, 0, 0, 0, 0, 0}, false, kOk, true},
      {"RGBA", 8, 6, {}, false, kOk, true},
      {"grey and alpha", 16, 4, {}, false, kOk, true},
      {"RGB at 4 bits", 4, 2, {}, false, kNotSupported, false},
      {"palette at 16 bits", 16, 3, {}, false, kNotSupported, false},
      {"depth 3", 3, 0, {}, false, kNotSupported, false},
      {"colour type 5", 8, 5, {}, false, kNotSupported, false},
  };
  for (const Case& c : cases) {
    Bytes png = png_head(320, 241, c.depth, c.colour_type);
    // 48 bytes make 16 palette entries of three bytes. The chunk is added whatever the colour
    // type, so the reader also has to step over it on its way to tRNS.
    add_chunk(png, "PLTE", Bytes(48));
    if (!c.trns.empty() && !c.trns_after_idat) add_chunk(png, "tRNS", c.trns);
    add_chunk(png, "IDAT", Bytes(4));
    // PNG wants tRNS before the pixel data, so one placed here must not count: its entry 0 is
    // clear, yet the picture is expected to be opaque.
    if (!c.trns.empty() && c.trns_after_idat) add_chunk(png, "tRNS", c.trns);
    add_chunk(png, "IEND", {});
    PictureHeader h;
    ASSERT_EQ(header_of(png, h), c.result) << c.what;
    if (c.result != kOk) continue;
    EXPECT_EQ(h.format, PictureFormat::png) << c.what;
    EXPECT_EQ(h.width, 320) << c.what;
    EXPECT_EQ(h.height, 241) << c.what;
    EXPECT_EQ(h.transparent, c.transparent) << c.what;
  }
}

TEST(PictureHeader, PngRefusals) {
  struct Case {
    const char* what;
    Bytes png;
  };
  Bytes zero_width = png_head(0, 8, 8, 3);
  // 2^31 is one more than int32_t can hold, so converting it unchecked would give a negative
  // height.
  Bytes huge = png_head(8, 0x80000000u, 8, 3);
  Bytes short_ihdr = png_head(8, 8, 8, 3);
  // The length is stored in bytes 8 to 11, highest first, so byte 11 alone turns 13 into 12. The
  // data itself stays 13 bytes long.
  short_ihdr[11] = 12;  // IHDR length 12
  Bytes not_first = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 13 bytes, as many as an IHDR has, so that only the chunk's type gives it away.
  add_chunk(not_first, "tEXt", Bytes(13));
  Bytes huge_chunk = png_head(8, 8, 8, 3);
  // IHDR ends at byte 33. Adding this length to that offset in 32 bits wraps round to 17, back
  // inside the bytes already read, so a careless reader could loop or go astray.
  put_be32(huge_chunk, 0xFFFFFFF0u);
  huge_chunk.insert(huge_chunk.end(), {'t', 'E', 'X', 't'});
  const Case cases[] = {{"width 0", zero_width},
                        {"height 2^31", huge},
                        {"IHDR of 12 bytes", short_ihdr},
                        {"IHDR not first", not_first},
                        {"chunk length past 2^31", huge_chunk}};
  for (const Case& c : cases) {
    PictureHeader h;
    EXPECT_EQ(header_of(c.png, h), kNotSupported) << c.what;
  }
}

TEST(Gallery, NamesFindTheirSetAndGroup) {
  struct Case {
    const char* name;
    const char* set;
    const char* group;
  };
  // Matching ignores case, but the group label keeps the name's own spelling and leading zeros, as
  // kv2006 and palette 01 show. The last number is the picture's own and stays out of the label:
  // FIELD_01_02_03 gives group 01 and sheet 02, while FIELD_02_10 has no sheet and gives group 02.
  const Case cases[] = {
      {"EV001.BMP", "events", ""},
      {"EV169.png", "events", ""},
      {"FACE_139.BMP", "portraits", ""},
      {"ITEM_25.BMP", "items", ""},
      {"TITLE_0.BMP", "titles", ""},
      {"MAP.BMP", "titles", ""},
      {"OPTION.BMP", "titles", ""},
      {"READY.BMP", "titles", ""},
      {"KUNSHU_7s.BMP", "titles", ""},
      {"TITLE_7.BMP", "titles", ""},
      {"MEET03.BMP", "titles", ""},
      {"GMOVER_1.BMP", "titles", ""},
      {"FLD031_2.BMP", "battle", ""},
      {"FIELD_01_02_03.BMP", "field", "Group 01, sheet 02"},
      {"FIELD_02_10.BMP", "field", "Group 02"},
      {"FIELD_09.BMP", "field", "Group 09"},
      {"KV10300_01_005.BMP", "soldiers", "KV10300 palette 01"},
      {"KV11300_12_105.PNG", "soldiers", "KV11300 palette 12"},
      {"KV2006_00_012.BMP", "generals", "KV2006 palette 00"},
      {"KV2181_100_1000.BMP", "generals", "KV2181 palette 100"},
      {"kv2006_00_012.png", "generals", "kv2006 palette 00"},
      // Near misses belong to no set.
      {"FACE_0000.BMP", "", ""},
      {"EV001.TXT", "", ""},
      {"EV001", "", ""},
      {"KV20060_00_001.BMP", "", ""},
      {"KV30300_01_001.BMP", "", ""},
      {"FIELD_1.BMP", "", ""},
      {"xMAP.BMP", "", ""},
      {".BMP", "", ""},
  };
  for (const Case& c : cases) {
    const NameClass got = classify_name(c.name);
    EXPECT_EQ(got.set, c.set) << c.name;
    EXPECT_EQ(got.group, c.group) << c.name;
  }
}

TEST(Gallery, KnowsTheBuiltSetsUnderTheirMenuNumbers) {
  const std::vector<std::string> names = gallery_set_names();
  ASSERT_EQ(names.size(), 8u);
  for (const PictureSet* s = picture_sets_begin(); s != picture_sets_end(); ++s) {
    // The answer is a digit character counted from '1', so '1' maps to index 0. A character below
    // '1' turns into a huge size_t and is caught by the bound check before it can index names.
    const size_t menu = size_t(s->answer - '1');
    ASSERT_LT(menu, names.size()) << s->name;
    EXPECT_EQ(names[menu], s->name);
  }
}

// Thumbnails grow, or shrink, by whole factors; the page's slider sets the box.
TEST(Gallery, ThumbnailsZoomByWholeFactors) {
  struct Case {
    int32_t width, height;
    int box, up, down;
    int32_t thumb_width, thumb_height;
  };
  // A picture that fits is enlarged by the largest whole factor its longer side allows: 24 x 32 in
  // 128 gives 128 / 32 = 4, so 96 x 128. One that does not fit is divided by the smallest whole
  // number that makes it fit: 320 needs 3, giving 107 x 80. Results are rounded to the nearest
  // pixel, with halves going up: 129 / 2 = 64.5 becomes 65, and 1 / 2 becomes 1, not 0.
  const Case cases[] = {
      {8, 8, 128, 16, 1, 128, 128},   {24, 32, 128, 4, 1, 96, 128},
      {32, 16, 128, 4, 1, 128, 64},   {64, 15, 128, 2, 1, 128, 30},
      {48, 48, 128, 2, 1, 96, 96},    {8, 64, 128, 2, 1, 16, 128},
      {127, 1, 128, 1, 1, 127, 1},    {128, 128, 128, 1, 1, 128, 128},
      {1, 1, 128, 128, 1, 128, 128},  {40, 40, 128, 3, 1, 120, 120},
      {160, 240, 128, 1, 2, 80, 120}, {320, 240, 128, 1, 3, 107, 80},
      {288, 136, 128, 1, 3, 96, 45},  {288, 136, 160, 1, 2, 144, 68},
      {129, 1, 128, 1, 2, 65, 1},     {24, 32, 32, 1, 1, 24, 32},
      {24, 32, 320, 10, 1, 240, 320}, {512, 256, 32, 1, 16, 32, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " +
                 std::to_string(c.box));
    const Zoom z = thumb_zoom(c.width, c.height, c.box);
    EXPECT_EQ(z.up, c.up);
    EXPECT_EQ(z.down, c.down);
    EXPECT_EQ(zoomed(c.width, z), c.thumb_width);
    EXPECT_EQ(zoomed(c.height, z), c.thumb_height);
  }
  // Zooms order by scale. In a box of 128 these are 1/3, 1/2 and 2, so the picture that is shrunk
  // the most compares smallest.
  EXPECT_TRUE(thumb_zoom(320, 240) < thumb_zoom(160, 240));
  EXPECT_TRUE(thumb_zoom(160, 240) < thumb_zoom(64, 64));
  EXPECT_EQ(with_commas(0), "0");
  EXPECT_EQ(with_commas(999), "999");
  EXPECT_EQ(with_commas(1201), "1,201");
  EXPECT_EQ(with_commas(44302336), "44,302,336");
}

// The stream is a temporary that closes at the end of its statement, so the whole file is on disk
// before a test collects the folder. Binary mode keeps Windows from altering bytes that look like
// line ends.
void write_bmp(const std::string& path, int32_t width, int32_t height, uint16_t depth = 4) {
  fs::create_directories(fs::path(path).parent_path());
  const Bytes f = bmp_file(width, height, depth);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
}

// A gallery reduced to section ids, group labels and paths. Vectors instead of maps keep the
// order, so comparing two shapes checks the sorting as well as the contents.
struct Shape {
  std::string section;
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
};

std::vector<Shape> shape_of(const Gallery& g) {
  std::vector<Shape> shape;
  for (const GallerySection& s : g.sections) {
    Shape sh{s.id, {}};
    for (const GalleryGroup& gr : s.groups) {
      std::vector<std::string> paths;
      for (const GalleryPicture& p : gr.pictures) paths.push_back(p.path);
      sh.groups.push_back({gr.label, paths});
    }
    shape.push_back(sh);
  }
  return shape;
}

TEST(Gallery, SetFoldersAndFlatFilesInMenuOrder) {
  TempDir dir;
  // Written out of order and mixed between set folders and the top folder, so the expected order
  // can only come from the collector's own sorting. The last two names start with a dot and must
  // not turn up at all.
  for (const char* p :
       {"portraits/FACE_001.BMP", "portraits/FACE_000.BMP", "soldiers/KV10100_02_001.BMP",
        "soldiers/KV10100_01_010.BMP", "soldiers/KV10100_01_002.BMP", "soldiers/stray.bmp",
        "KV2006_00_001.BMP", "KV2006_00_1000.BMP", "KV2006_00_999.BMP", "FIELD_02_10.BMP",
        "FIELD_02_01_01.BMP", "FIELD_02_09_04.png", "random.bmp", ".hidden.BMP",
        "portraits/.FACE_002.BMP.tmp"})
    write_bmp(dir.file(p), 8, 8);
  fs::create_directories(dir.file("items"));       // a set that wrote nothing
  fs::create_directories(dir.file("folder.bmp"));  // not a file
  fs::create_directories(dir.file("unknownset"));  // not a set
  write_bmp(dir.file("unknownset/EV001.BMP"), 8, 8);
  std::ofstream(dir.file("README.txt")) << "not a picture";
  std::ofstream(dir.file("index.html")) << "old page";
  std::ofstream(dir.file("broken.BMP")) << "BM but nothing after";
  std::ofstream(dir.file("portraits/FACE_003.BMP")) << "";

  Gallery g;
  ASSERT_EQ(collect_gallery(dir.path(), g), kOk);
  // FIELD_02_09_04.png is kept although the same set writes .BMP: the page takes both.
  const std::vector<Shape> expected = {
      {"portraits", {{"", {"portraits/FACE_000.BMP", "portraits/FACE_001.BMP"}}}},
      {"items", {}},
      {"field",
       {{"Group 02, sheet 01", {"FIELD_02_01_01.BMP"}},
        {"Group 02, sheet 09", {"FIELD_02_09_04.png"}},
        {"Group 02", {"FIELD_02_10.BMP"}}}},
      {"soldiers",
       {{"KV10100 palette 01", {"soldiers/KV10100_01_002.BMP", "soldiers/KV10100_01_010.BMP"}},
        {"KV10100 palette 02", {"soldiers/KV10100_02_001.BMP"}},
        {"Other files", {"soldiers/stray.bmp"}}}},
      // Numbers compare by value: frame 1000 follows 999.
      {"generals",
       {{"KV2006 palette 00", {"KV2006_00_001.BMP", "KV2006_00_999.BMP", "KV2006_00_1000.BMP"}}}},
      {"other", {{"", {"random.bmp"}}}},
  };
  // A section appears if its folder exists or a picture belongs to it: items is listed though
  // empty, while events, titles and battle have neither and are absent. Names that fit no group go
  // last, under "Other files" within a set folder and in the section "other" at the top level.
  const std::vector<Shape> got = shape_of(g);
  // Stops here if the sizes differ, because the loop indexes both lists with the same i.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].section, expected[i].section);
    EXPECT_EQ(got[i].groups, expected[i].groups) << expected[i].section;
  }
  // Files with a picture's extension but no readable header are reported by path. README.txt and
  // index.html are passed over without a mention.
  EXPECT_EQ(g.unreadable, (std::vector<std::string>{"broken.BMP", "portraits/FACE_003.BMP"}));
  // 2 portraits, 3 field, 4 soldiers, 3 generals and 1 other; the two unreadable files are not
  // counted.
  EXPECT_EQ(g.count(), 13);
  // Menu numbers belong to the set and not to its place on the page: portraits comes first here
  // and still has number 2. The section of unmatched files has 0.
  EXPECT_EQ(g.sections[0].menu, 2);
  EXPECT_EQ(g.sections.back().menu, 0);
}

TEST(Gallery, MissingFolderIsNotFound) {
  TempDir dir;
  Gallery g;
  EXPECT_EQ(collect_gallery(dir.file("nowhere"), g), kFileNotFound);
  GalleryResult r;
  EXPECT_EQ(write_gallery(dir.file("nowhere"), r), kFileNotFound);
  // Writing a page must not create the folder it was asked to describe.
  EXPECT_FALSE(testing::file_exists(dir.file("nowhere")));
}

std::string percent_decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Needs two characters after the percent sign; a shorter tail is copied as it stands. Text
    // that is not hexadecimal makes stoi throw, which fails the test. A decoded character is not
    // looked at again, so "%2526" gives "%26".
    if (s[i] == '%' && i + 2 < s.size()) {
      out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string> attributes(const std::string& html, const std::string& name) {
  std::vector<std::string> values;
  // The leading space keeps "width" from matching inside a longer name such as data-width. The
  // name goes into the pattern unescaped, so it must hold no regex characters, and values come
  // back in page order with their HTML escapes untouched.
  const std::regex re(" " + name + "=\"([^\"]*)\"");
  for (std::sregex_iterator it(html.begin(), html.end(), re), end; it != end; ++it)
    values.push_back((*it)[1].str());
  return values;
}

TEST(Gallery, PageFetchesNothingButThePicturesBesideIt) {
#ifdef _WIN32
  GTEST_SKIP() << "a file name with < > and \" cannot exist on Windows";
#endif
  TempDir dir;
  const std::vector<std::string> files = {"events/EV001.BMP", "field/FIELD_09.BMP",
                                          "a&b <x>'\"#1%.bmp", "two words.BMP"};
  for (const std::string& f : files) write_bmp(dir.file(f), 64, 15);
  GalleryResult r;
  ASSERT_EQ(write_gallery(dir.path(), r), kOk);
  EXPECT_EQ(r.page, (fs::path(dir.path()) / "index.html").string());
  const Bytes bytes = testing::read_file(r.page);
  const std::string html(bytes.begin(), bytes.end());

  // "//" also catches addresses without a scheme. It means that the page's inline script must hold
  // no // comments either, or this test fails.
  for (const char* outside : {"://", "<link", "@import", "url(", "//"})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  std::set<std::string> fetched;
  for (const std::string& src : attributes(html, "src")) {
    EXPECT_TRUE(testing::file_exists(dir.file(percent_decode(src)))) << src;
    fetched.insert(percent_decode(src));
  }
  // Equality works both ways: a picture missing from the page fails, and so does a src that names
  // anything else. Being a set, it does not notice a picture shown twice.
  EXPECT_EQ(fetched, std::set<std::string>(files.begin(), files.end()));
  // Links within the page start with '#'; the others must lead to one of the pictures. An empty
  // href reads as '\0' here and then fails, as it names no picture.
  for (const std::string& href : attributes(html, "href"))
    if (href[0] != '#') {
      EXPECT_TRUE(fetched.count(percent_decode(href))) << href;
    }
  EXPECT_EQ(html.find("<x>"), std::string::npos);
  // The same name needs two kinds of escaping: entities where it is shown as text, percent codes
  // where it is an address. In the address an unescaped # would start a fragment and cut the name
  // short, and a bare % would be taken for an escape.
  EXPECT_NE(html.find("<b>a&amp;b &lt;x&gt;&#39;&quot;#1%.bmp</b>"), std::string::npos);
  EXPECT_NE(html.find("src=\"a%26b%20%3Cx%3E%27%22%231%25.bmp\""), std::string::npos);
  EXPECT_EQ(std::count(html.begin(), html.end(), '\0'), 0);
  // Every thumbnail is loaded lazily at twice its size (64 x 15 -> 128 x 30).
  EXPECT_EQ(attributes(html, "loading"), std::vector<std::string>(files.size(), "lazy"));
  EXPECT_EQ(attributes(html, "width"), std::vector<std::string>(files.size(), "128"));
  EXPECT_EQ(attributes(html, "height"), std::vector<std::string>(files.size(), "30"));
}

TEST(Gallery, GroupsShareOneScale) {
  TempDir dir;
  write_bmp(dir.file("soldiers/KV10100_01_001.BMP"), 8, 8);
  write_bmp(dir.file("soldiers/KV10100_01_002.BMP"), 40, 40);
  write_bmp(dir.file("soldiers/KV10100_02_001.BMP"), 8, 8);
  write_bmp(dir.file("items/ITEM_01.BMP"), 8, 8);
  write_bmp(dir.file("items/ITEM_02.BMP"), 40, 40);
  Gallery g;
  ASSERT_EQ(collect_gallery(dir.path(), g), kOk);
  const std::string html = render_gallery(g, "x");
  // items (ungrouped): 8 -> x16, 40 -> x3; soldiers palette 01: both x3; palette 02: x16.
  EXPECT_EQ(attributes(html, "width"),
            (std::vector<std::string>{"128", "120", "24", "120", "128"}));
}

TEST(Gallery, PageReplacesTheOldOneAndLeavesNoTemporaryFile) {
  TempDir dir;
  write_bmp(dir.file("portraits/FACE_000.BMP"), 48, 48, 8);
  std::ofstream(dir.file("index.html")) << "old";
  GalleryResult r;
  ASSERT_EQ(write_gallery(dir.path(), r), kOk);
  // The listing is compared in full, so a temporary file left under any name would show up.
  EXPECT_EQ(testing::list_dir(dir.path()), (std::vector<std::string>{"index.html", "portraits"}));
  const Bytes page = testing::read_file(dir.file("index.html"));
  EXPECT_EQ(std::string(page.begin(), page.begin() + 15), "<!DOCTYPE html>");
  EXPECT_EQ(r.gallery.count(), 1);
}

TEST(Gallery, UnwritablePageIsAWriteFailureAndLeavesNoTemporaryFile) {
  TempDir dir;
  write_bmp(dir.file("portraits/FACE_000.BMP"), 48, 48, 8);
  // This makes index.html a folder with something in it, which a file cannot be renamed over.
  fs::create_directories(dir.file("index.html/in the way"));  // rename cannot replace it
  GalleryResult r;
  EXPECT_EQ(write_gallery(dir.path(), r), kWriteFailed);
  EXPECT_EQ(testing::list_dir(dir.path()), (std::vector<std::string>{"index.html", "portraits"}));
}

// A paletted picture whose pixels show exactly `used`, one after another; its
// colour table (blue, green, red, 0 as a BMP holds it) gives entry i the
// colour (i, 2i, 255 - i).
struct Indexed {
  int32_t width, height;
  uint16_t depth;
  // The raster has its top row first, each row padded to bmp_stride bytes; bmp_of turns the rows
  // round for the file.
  Bytes palette, raster;
  Picture picture() const {
    // Hands out pointers into this object's own vectors, so the Indexed must outlive any use of
    // the Picture.
    return Picture{"X.BMP", palette.data(), raster.data(), width, height, depth, {}};
  }
};

Indexed indexed(int32_t width, int32_t height, uint16_t depth, const std::vector<int>& used) {
  // 4 bytes for each of 2^depth entries: 64 at 4 bits, 1024 at 8. The raster must start as zeros
  // because the pixels are ORed in below.
  Indexed p{width, height, depth, Bytes(4u << depth),
            Bytes(size_t(bmp_stride(width, depth)) * size_t(height))};
  // The green value wraps at 256, so entry 200 gets 400 - 256 = 144; a test that compares colours
  // has to wrap it in the same way.
  for (size_t i = 0; i < (1u << depth); ++i) {
    p.palette[4 * i] = uint8_t(255 - i);
    p.palette[4 * i + 1] = uint8_t(2 * i);
    p.palette[4 * i + 2] = uint8_t(i);
  }
  // Packs pixels from the high bits down: at depth 4, pixel 0 is shifted by 4 and pixel 1 by 0
  // within the same byte. The depth must divide 8, or a pixel would straddle two bytes. `used`
  // must not be empty, as its size is the divisor, and its indices must be below 2^depth.
  for (int32_t n = 0; n < width * height; ++n) {
    const unsigned index = unsigned(used[size_t(n) % used.size()]);
    const size_t bit = size_t(n % width) * depth;
    p.raster[size_t(n / width) * bmp_stride(width, depth) + bit / 8] |=
        uint8_t(index << (8 - depth - bit % 8));
  }
  return p;
}

// Its BMP file: the colour table after the headers, rows bottom first.
Bytes bmp_of(const Indexed& p) {
  Bytes f = bmp_file(p.width, p.height, p.depth);
  std::copy(p.palette.begin(), p.palette.end(), f.begin() + kBmpHeaderBytes);
  const size_t stride = bmp_stride(p.width, p.depth);
  // Row y goes to file row height - 1 - y, so in a picture two rows high the top row is stored
  // second.
  for (int32_t y = 0; y < p.height; ++y)
    std::copy_n(p.raster.begin() + ptrdiff_t(size_t(y) * stride), stride,
                f.begin() + ptrdiff_t(kBmpHeaderBytes + p.palette.size() +
                                      size_t(p.height - 1 - y) * stride));
  return f;
}

void write_bytes(const std::string& path, const Bytes& b) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Turns the flags into ascending indices, so expected lists must be sorted and free of repeats:
// pixels cycling through 0, 3, 200, 3 give {0, 3, 200}.
std::vector<int> used_entries(const PictureColours& c) {
  std::vector<int> used;
  for (size_t i = 0; i < c.used.size(); ++i)
    if (c.used[i]) used.push_back(int(i));
  return used;
}

TEST(PictureColours, PaletteAndTheEntriesThePixelsShow) {
  struct Case {
    const char* what;
    Bytes file;
    size_t entries;         // 0: no palette
    std::vector<int> used;  // the entries the pixels show
    int alpha_zero;         // the entry made transparent, or -1
    bool fault;             // the pixels could not be read (the header could)
  };
  const Indexed eight = indexed(5, 3, 8, {0, 3, 200, 3});
  // Seven pixels of 4 bits leave the last half byte of each 4-byte row as zero padding. Entry 0 is
  // not in the expected list, so counting padding as a pixel would fail the test.
  const Indexed four = indexed(7, 2, 4, {15, 1});
  std::vector<Case> cases = {
      {"8-bit BMP", bmp_of(eight), 256, {0, 3, 200}, -1, false},
      {"4-bit BMP", bmp_of(four), 16, {1, 15}, -1, false},
      {"24-bit BMP", bmp_file(6, 2, 24), 0, {}, -1, false},
  };
  // A BMP longer than any file of its size, and one whose rows were cut.
  Bytes padded = bmp_of(four);
  padded.resize(padded.size() + (size_t(5) << 20));
  cases.push_back({"BMP of 5 MB more", padded, 0, {}, -1, true});
#ifndef _WIN32
  Bytes png;
  ASSERT_EQ(encode_png(eight.picture(), true, png), kOk);
  cases.push_back({"8-bit PNG, entry 0 transparent", png, 256, {0, 3, 200}, 0, false});
  // IEND takes 12 of the 20 bytes; the other 8 are IDAT's CRC and the last four bytes of its data.
  // The header and palette stay whole, so only reading the pixels can fail.
  png.resize(png.size() - 20);  // IEND and the end of IDAT
  cases.push_back({"PNG cut short", png, 0, {}, -1, true});
#endif
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same name is overwritten for each case, so the contents alone decide how a file is read,
    // not its extension.
    write_bytes(dir.file("x"), c.file);
    PictureHeader h;
    PictureColours colours;
    // Damaged pixels still return kOk, because the header could be read; the trouble is told in
    // colours.fault, with the palette and used entries left empty.
    ASSERT_EQ(read_gallery_picture(dir.file("x").c_str(), h, colours), kOk);
    EXPECT_EQ(h.indexed, c.entries > 0 || c.fault);
    EXPECT_EQ(!colours.fault.empty(), c.fault) << colours.fault;
    ASSERT_EQ(colours.palette.size(), 4 * c.entries);
    EXPECT_EQ(used_entries(colours), c.used);
    for (size_t i = 0; i < c.entries; ++i) {
      // The expected order is red, green, blue, alpha, whereas the BMP table holds blue first and
      // a 0 last. That 0 must come out as 255, opaque, and not be taken for alpha.
      const uint8_t want[4] = {uint8_t(i), uint8_t(2 * i), uint8_t(255 - i),
                               uint8_t(int(i) == c.alpha_zero ? 0 : 255)};
      ASSERT_EQ(std::memcmp(&colours.palette[4 * i], want, 4), 0) << "entry " << i;
    }
  }
  PictureHeader h;
  PictureColours colours;
  EXPECT_EQ(read_gallery_picture(dir.file("nowhere").c_str(), h, colours), kFileNotFound);
}

TEST(Gallery, OffsetsGoToTheFilesOfTheirPathAndSize) {
  TempDir dir;
  write_bmp(dir.file("portraits/FACE_000.BMP"), 48, 48, 8);
  write_bmp(dir.file("portraits/FACE_001.BMP"), 48, 48, 8);
  write_bmp(dir.file("FACE_002.BMP"), 48, 48, 8);
  Gallery g;
  ASSERT_EQ(collect_gallery(dir.path(), g), kOk);
  const std::vector<FileOffsets> records = {
      {"portraits/FACE_000.BMP", 48, 40, 1, 2},  // another size: another picture
      {"portraits/FACE_000.BMP", 48, 48, 100, 200},
      {"portraits/FACE_000.BMP", 48, 48, 300, 400},  // the first of its size counts
      {"portraits/FACE_001.BMP", 48, 48, 500, kNoOrigin},
      {"FACE_001.BMP", 48, 48, 600, 700},  // no such file
      {"portraits/FACE_002.BMP", 48, 48, 800, 900},
  };
  // FACE_000 and FACE_001 in portraits are the two matches. A record needs the exact path as well
  // as the size, so "FACE_001.BMP" without its folder and "portraits/FACE_002.BMP" with one find
  // nothing.
  EXPECT_EQ(add_offsets(g, records), 2u);
  // The flat file is the portraits' too, by its name; a later list gives it
  // its offsets, and gives the others none again.
  EXPECT_EQ(add_offsets(
                g, {{"FACE_002.BMP", 48, 48, 800, 900}, {"portraits/FACE_001.BMP", 48, 48, 1, 1}}),
            1u);
  std::map<std::string, DataOffsets> got;
  // at() throws if collecting gave no section or group, so the test fails cleanly instead of
  // reading outside the vectors.
  for (const GalleryPicture& p : g.sections.at(0).groups.at(0).pictures) got[p.path] = p.offsets;
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got["portraits/FACE_000.BMP"].pixels, 100u);
  EXPECT_EQ(got["portraits/FACE_000.BMP"].palette, 200u);
  EXPECT_EQ(got["portraits/FACE_001.BMP"].pixels, 500u);
  // A picture may have a known pixel offset and no palette offset; the missing one stays kNoOrigin
  // rather than becoming 0.
  EXPECT_EQ(got["portraits/FACE_001.BMP"].palette, kNoOrigin);
  EXPECT_TRUE(got["FACE_002.BMP"].known);
  EXPECT_EQ(got["FACE_002.BMP"].pixels, 800u);
}

// The text between `open` and the next `close` in html.
std::string between(const std::string& html, const std::string& open, const std::string& close) {
  const size_t at = html.find(open);
  if (at == std::string::npos) return "";
  const size_t from = at + open.size();
  // Without a closing text, find gives npos and substr takes everything up to the end of html.
  return html.substr(from, html.find(close, from) - from);
}

TEST(Gallery, PageHoldsEachPaletteOnceAndWhatEachPictureUses) {
  TempDir dir;
  // The three soldiers use different entries but have equal colour tables, which is what lets the
  // page store one palette for them all.
  write_bytes(dir.file("soldiers/KV10100_01_001.BMP"), bmp_of(indexed(4, 4, 4, {0, 5})));
  write_bytes(dir.file("soldiers/KV10100_01_002.BMP"), bmp_of(indexed(4, 2, 4, {1, 2, 3, 4})));
  write_bytes(dir.file("soldiers/stray.BMP"), bmp_of(indexed(4, 2, 4, {15})));
  write_bmp(dir.file("events/EV001.BMP"), 8, 8, 24);
  Gallery g;
  ASSERT_EQ(collect_gallery(dir.path(), g), kOk);
  add_offsets(g, {{"soldiers/KV10100_01_001.BMP", 4, 4, 4096, 512},
                  {"events/EV001.BMP", 8, 8, uint64_t(1) << 53, kNoOrigin}});
  // A reader's words about a file, whatever they hold, cannot end the script.
  g.sections.at(1).groups.at(1).pictures.at(0).colours.fault = "</script><b>\"x\"\\";
  const std::string html = render_gallery(g, "x");
  // In the used entries the lowest entry is the lowest bit of its digit: {0, 5} gives 1, then 2,
  // so "1200"; {1, 2, 3, 4} gives 2 + 4 + 8 = E, then 1, so "E100"; {15} gives "0008". Palette -1
  // means none. A plain null stands for unknown offsets, while [null,null] means a record was
  // found but neither number could be written.
  const std::string data =
      between(html, "<script type=\"application/json\" id=\"view-data\">", "</script>");
  // One palette for the three soldiers: entry i is (i, 2i, 255 - i), opaque.
  std::string palette;
  for (int i = 0; i < 16; ++i) {
    // Eight hexadecimal digits and the ending NUL.
    char entry[9];
    std::snprintf(entry, sizeof entry, "%02X%02X%02XFF", i, 2 * i, 255 - i);
    palette += entry;
  }
  // The events, then the soldiers: palette, used entries (4 a hex digit),
  // [pixels, palette] in DATA.0 (2^53 is past what a script holds exactly), fault.
  EXPECT_EQ(data, "{\"palettes\":[\n\"" + palette +
                      "\"],\n\"pictures\":["
                      "\n[-1,\"\",[null,null],null],"
                      "\n[0,\"1200\",[4096,512],null],"
                      "\n[0,\"E100\",null,null],"
                      "\n[0,\"0008\",null,\"\\u003C/script>\\u003Cb>\\\"x\\\"\\\\\"]]}");
  EXPECT_EQ(data.find('<'), std::string::npos);
  // The sprite bank's frames play as a flip-book, the stray file's do not;
  // the soldiers are drawn over entry 0, the events are not.
  EXPECT_NE(html.find("<div class=\"group\" data-count=\"2\" data-one=\"1\" data-frames=\"1\">"),
            std::string::npos);
  EXPECT_NE(html.find("<div class=\"group\" data-count=\"1\" data-one=\"1\">"), std::string::npos);
  // The count covers the whole section: two frames of the sprite bank and the stray file.
  EXPECT_NE(html.find("id=\"soldiers\" data-count=\"3\" data-bg=\"1\">"), std::string::npos);
  EXPECT_NE(html.find("id=\"events\" data-count=\"1\">"), std::string::npos);
}

}  // namespace
}  // namespace orvalis::gallery
