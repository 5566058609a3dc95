/*
 * Tests the gallery from the bytes of one picture up to the finished page. The first part builds
 * BMP and PNG files in memory, damages them in single places and checks what read_picture_header
 * reports. The second checks the rules that need no files: which set and group a name belongs to,
 * and how far a thumbnail is enlarged or shrunk. The last part writes small BMP files into a
 * temporary folder, lets collect_gallery sort them into sections and groups, and reads the
 * rendered page back with attributes and percent_decode.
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
#include "image/bmp.h"
#include "tests/support/test_support.h"

namespace orvalis::gallery {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::TempDir;

// Overwrites four bytes in place, lowest first, as BMP stores its numbers. The buffer must already
// reach at + 4, as it is not made longer.
void put_le32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void put_le16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
// Appends instead of overwriting, highest byte first, as PNG stores its numbers; files are
// therefore built strictly from front to back.
void put_be32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

// A whole BMP file as bmp_write_file writes it (pixels all zero).
Bytes bmp_file(int32_t width, int32_t height, uint16_t depth) {
  const size_t pixels_at = kBmpHeaderBytes + bmp_palette_bytes(depth);
  // The vector starts as zeros, so only the headers need filling in. For 24 x 32 at 4 bits a row
  // is 12 bytes, and the file is 54 + 64 + 12 * 32 = 502 bytes.
  Bytes f(pixels_at + size_t(bmp_stride(width, depth)) * size_t(height));
  bmp_header(f.data(), width, height, depth);
  return f;
}

// The length counts the data alone, without the four letters of the type or the CRC, as PNG
// defines it.
void add_chunk(Bytes& png, const char* type, const Bytes& data) {
  put_be32(png, uint32_t(data.size()));
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  put_be32(png, 0);  // CRC, not looked at
}

// The start of a PNG up to the end of IHDR, to which a test adds further chunks. Values are not
// checked, so a test can ask for a width of 0 or a depth that PNG does not allow.
Bytes png_head(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour_type) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  // After width and height come depth and colour type, then zeros for compression, filter and
  // interlace: 13 bytes in all.
  ihdr.insert(ihdr.end(), {depth, colour_type, 0, 0, 0});
  add_chunk(png, "IHDR", ihdr);
  return png;
}

// A file_size of 0 stands for the length of b, so the bytes given count as the whole file.
Result header_of(const Bytes& b, PictureHeader& h, uint64_t file_size = 0) {
  return read_picture_header(ByteView{b.data(), b.size()}, file_size ? file_size : b.size(), h);
}

TEST(PictureHeader, BmpFilesAsWeWriteThem) {
  struct Case {
    int32_t width, height;
    uint16_t depth;
  };
  // One size for each depth in use, with awkward rows among them: 9 pixels at 1 bit need 2 bytes
  // and are padded to 4.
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

// Each case changes one thing in a copy of a good file, so a refusal can only come from that
// change. The height is compared only where the file is accepted.
TEST(PictureHeader, BmpVariantsAndRefusals) {
  const Bytes good = bmp_file(24, 32, 4);
  struct Case {
    const char* what;
    void (*change)(Bytes&);
    Result result;
    int32_t height;
  };
  // The offsets are those of the BMP headers: pixel start at 10, header size at 14, width at 18,
  // height at 22, planes at 26 and depth at 28. A negative height means the top row comes first
  // and is reported as positive; INT32_MIN is refused, as it has no positive counterpart in 32
  // bits.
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
         // The 12-byte header has 16-bit fields, so width, height, planes and depth sit at 18, 20,
         // 22 and 24. The pixel start stays as it was, which is still beyond this shorter header.
         put_le32(b, 14, 12);
         put_le16(b, 18, 24);
         put_le16(b, 20, 32);
         put_le16(b, 22, 1);
         put_le16(b, 24, 4);
       },
       kOk, 32},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    c.change(b);
    PictureHeader h;
    EXPECT_EQ(header_of(b, h), c.result) << c.what;
    if (c.result == kOk) {
      EXPECT_EQ(h.height, c.height) << c.what;
    }
  }
}

// The true file size is passed along with the cut head, so the refusal has to come from the
// missing bytes and not from a file that is too small for its picture.
TEST(PictureHeader, EveryShortHeadIsRefusedWithoutReadingPastIt) {
  const Bytes good = bmp_file(24, 32, 4);
  const Bytes png = png_head(24, 32, 4, 3);
  for (const Bytes* file : {&good, &png}) {
    // BMP: both headers; PNG: signature, IHDR's length and type, its 13 bytes.
    const size_t need = file == &good ? kBmpHeaderBytes : 8 + 8 + 13;
    for (size_t n = 0; n < need; ++n) {
      // A fresh vector of exactly n bytes, rather than a view into the longer file, lets a memory
      // checker notice a read beyond the head.
      const Bytes head(file->begin(), file->begin() + ptrdiff_t(n));  // exactly n bytes
      PictureHeader h;
      EXPECT_EQ(read_picture_header(ByteView{head.data(), head.size()}, file->size(), h),
                kNotSupported)
          << n;
    }
  }
}

TEST(PictureHeader, Bmp32WithAlphaMaskIsTransparent) {
  // A file header of 14 bytes, an info header of 108 and four pixels of 4 bytes, 138 bytes in all.
  Bytes b(14 + 108 + 4 * 2 * 2);
  b[0] = 'B';
  b[1] = 'M';
  put_le32(b, 10, 14 + 108);
  put_le32(b, 14, 108);
  put_le32(b, 18, 2);
  put_le32(b, 22, 2);
  put_le16(b, 26, 1);
  put_le16(b, 28, 32);
  // Compression 3 says that the colour masks apply; the alpha mask lies 52 bytes into the info
  // header.
  put_le32(b, 30, 3);
  put_le32(b, 14 + 52, 0xFF000000u);
  PictureHeader h;
  ASSERT_EQ(header_of(b, h), kOk);
  EXPECT_TRUE(h.transparent);
  // Only the mask is cleared, so a depth of 32 bits is shown not to be enough to count as
  // transparent.
  put_le32(b, 14 + 52, 0);
  ASSERT_EQ(header_of(b, h), kOk);
  EXPECT_FALSE(h.transparent);
}

// Transparency comes either from the colour type, where 4 and 6 carry alpha, or from a tRNS chunk.
// For a palette picture the chunk gives one alpha per entry, so {0, 255, 255} counts as
// transparent and {255, 255} does not.
TEST(PictureHeader, PngSizesAndTransparency) {
  struct Case {
    const char* what;
    uint8_t depth, colour_type;
    Bytes trns;  // empty: no tRNS chunk
    bool trns_after_idat;
    Result result;
    bool transparent;
  };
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
    add_chunk(png, "PLTE", Bytes(48));
    // PNG requires tRNS before the first IDAT. One case puts it after instead, and there it must
    // have no effect.
    if (!c.trns.empty() && !c.trns_after_idat) add_chunk(png, "tRNS", c.trns);
    add_chunk(png, "IDAT", Bytes(4));
    if (!c.trns.empty() && c.trns_after_idat) add_chunk(png, "tRNS", c.trns);
    add_chunk(png, "IEND", {});
    PictureHeader h;
    ASSERT_EQ(header_of(png, h), c.result) << c.what;
    // A refused file has no size or transparency worth comparing.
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
  // 2^31 does not fit a signed 32-bit height, and would turn negative if it were simply cast.
  Bytes huge = png_head(8, 0x80000000u, 8, 3);
  Bytes short_ihdr = png_head(8, 8, 8, 3);
  // Bytes 8 to 11 hold the length with the highest byte first, so index 11 is the low byte and 13
  // becomes 12.
  short_ihdr[11] = 12;  // IHDR length 12
  Bytes not_first = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The chunk has 13 bytes like a real IHDR, so only its type can give it away.
  add_chunk(not_first, "tEXt", Bytes(13));
  Bytes huge_chunk = png_head(8, 8, 8, 3);
  // A length this large would wrap round if added to a position in 32 bits, and the reader could
  // then go on at a wrong place.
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
  // The extension may be in either case, and the group label keeps the name's own spelling. Names
  // with three numbers in the field set are grouped by sheet, those with fewer only by group. The
  // near misses differ by one digit, a leading letter or the extension, so the whole name has to
  // fit and not just its start.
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
    // A name that fits no set gives back empty strings for both, not an error.
    const NameClass got = classify_name(c.name);
    EXPECT_EQ(got.set, c.set) << c.name;
    EXPECT_EQ(got.group, c.group) << c.name;
  }
}

// Keeps two tables in step: the position in the gallery's list must be the answer that picks the
// set in the menu, less one. Answer '1' is index 0.
TEST(Gallery, KnowsTheBuiltSetsUnderTheirMenuNumbers) {
  const std::vector<std::string> names = gallery_set_names();
  ASSERT_EQ(names.size(), 8u);
  for (const PictureSet* s = picture_sets_begin(); s != picture_sets_end(); ++s) {
    // An answer below '1' would wrap round to a huge number, and the next line then fails before
    // the list is indexed.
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
  // Enlarging takes the largest factor that keeps both sides inside the box: 24 x 32 in 128 allows
  // 5 and 4, so 4 gives 96 x 128. Shrinking takes the smallest divisor that fits: 320 needs 3, and
  // 320 / 3 is rounded to 107. Halves round up, so 129 / 2 becomes 65, and a side of 1 does not
  // vanish.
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
  // Zooms are ordered by scale, so a picture that must shrink more comes before one that shrinks
  // less, and both come before one that fits without shrinking.
  EXPECT_TRUE(thumb_zoom(320, 240) < thumb_zoom(160, 240));
  EXPECT_TRUE(thumb_zoom(160, 240) < thumb_zoom(64, 64));
  EXPECT_EQ(with_commas(0), "0");
  EXPECT_EQ(with_commas(999), "999");
  EXPECT_EQ(with_commas(1201), "1,201");
  EXPECT_EQ(with_commas(44302336), "44,302,336");
}

// Makes the folders on the way, so a test can name a file in a set folder directly. The stream is
// binary, as a text stream on Windows would change bytes that look like line ends.
void write_bmp(const std::string& path, int32_t width, int32_t height, uint16_t depth = 4) {
  fs::create_directories(fs::path(path).parent_path());
  const Bytes f = bmp_file(width, height, depth);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
}

// A gallery reduced to ids, labels and paths, so that a whole expected result can be written as
// one literal and compared.
struct Shape {
  std::string section;
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
};

// Keeps the order of sections, groups and pictures, so comparing shapes checks the sorting as well
// as the contents.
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
  // The files are created out of order, some in set folders and some beside them. A file in a set
  // folder belongs to that set even if its name does not fit, like stray.bmp; one outside is
  // placed by name or goes to other. Names starting with a dot are left out.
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
  // By its name this would belong to events, so a missing events section shows that unknown
  // folders are not searched.
  write_bmp(dir.file("unknownset/EV001.BMP"), 8, 8);
  std::ofstream(dir.file("README.txt")) << "not a picture";
  std::ofstream(dir.file("index.html")) << "old page";
  // Both of these have a picture's name but no usable header, so they must appear in the list of
  // unreadable files and not be dropped silently.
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
  const std::vector<Shape> got = shape_of(g);
  // Has to be fatal, as the loop below indexes both lists with the same number.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].section, expected[i].section);
    EXPECT_EQ(got[i].groups, expected[i].groups) << expected[i].section;
  }
  EXPECT_EQ(g.unreadable, (std::vector<std::string>{"broken.BMP", "portraits/FACE_003.BMP"}));
  // 2 portraits, 3 field, 4 soldiers, 3 generals and 1 other; the two unreadable files are not
  // counted.
  EXPECT_EQ(g.count(), 13);
  EXPECT_EQ(g.sections[0].menu, 2);
  // Menu number 0 marks the section that has no place in the menu.
  EXPECT_EQ(g.sections.back().menu, 0);
}

TEST(Gallery, MissingFolderIsNotFound) {
  TempDir dir;
  Gallery g;
  EXPECT_EQ(collect_gallery(dir.file("nowhere"), g), kFileNotFound);
  GalleryResult r;
  EXPECT_EQ(write_gallery(dir.file("nowhere"), r), kFileNotFound);
  // A failed write must not leave behind a folder it created on the way.
  EXPECT_FALSE(testing::file_exists(dir.file("nowhere")));
}

// Undoes the escaping of a link so it can be compared with a file name: %26 becomes &. A percent
// sign with fewer than two characters after it is copied as it is.
std::string percent_decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Gives the values in page order, still escaped as in the page. The space in front of the name
// keeps a search for width from also matching an attribute such as data-width.
std::vector<std::string> attributes(const std::string& html, const std::string& name) {
  std::vector<std::string> values;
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
  // The third name holds characters that are special in HTML, in a link or in both. A raw # would
  // cut a link short, and a raw % would start an escape.
  const std::vector<std::string> files = {"events/EV001.BMP", "field/FIELD_09.BMP",
                                          "a&b <x>'\"#1%.bmp", "two words.BMP"};
  for (const std::string& f : files) write_bmp(dir.file(f), 64, 15);
  GalleryResult r;
  ASSERT_EQ(write_gallery(dir.path(), r), kOk);
  EXPECT_EQ(r.page, (fs::path(dir.path()) / "index.html").string());
  const Bytes bytes = testing::read_file(r.page);
  const std::string html(bytes.begin(), bytes.end());

  // The bare double slash also rules out addresses without a scheme, so the page's scripts and
  // styles must not contain one either, not even as a comment.
  for (const char* outside : {"://", "<link", "@import", "url(", "//"})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  std::set<std::string> fetched;
  for (const std::string& src : attributes(html, "src")) {
    EXPECT_TRUE(testing::file_exists(dir.file(percent_decode(src)))) << src;
    fetched.insert(percent_decode(src));
  }
  // Equality in both directions: each file is shown, and nothing else is fetched.
  EXPECT_EQ(fetched, std::set<std::string>(files.begin(), files.end()));
  // Links starting with # stay within the page; the others must lead to a picture that is also
  // shown.
  for (const std::string& href : attributes(html, "href"))
    if (href[0] != '#') {
      EXPECT_TRUE(fetched.count(percent_decode(href))) << href;
    }
  EXPECT_EQ(html.find("<x>"), std::string::npos);
  // The same name is escaped in two ways: as text, & becomes &amp;, while in a link it becomes
  // %26. Mixing them up would show a wrong name or break the link.
  EXPECT_NE(html.find("<b>a&amp;b &lt;x&gt;&#39;&quot;#1%.bmp</b>"), std::string::npos);
  EXPECT_NE(html.find("src=\"a%26b%20%3Cx%3E%27%22%231%25.bmp\""), std::string::npos);
  EXPECT_EQ(std::count(html.begin(), html.end(), '\0'), 0);
  // Every thumbnail is loaded lazily at twice its size (64 x 15 -> 128 x 30).
  EXPECT_EQ(attributes(html, "loading"), std::vector<std::string>(files.size(), "lazy"));
  EXPECT_EQ(attributes(html, "width"), std::vector<std::string>(files.size(), "128"));
  EXPECT_EQ(attributes(html, "height"), std::vector<std::string>(files.size(), "30"));
}

// Pictures in a labelled group share the smallest zoom any of them needs, so their sizes can be
// compared by eye; in a set without groups each picture gets its own.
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
  // The exact listing shows that the old page was replaced under its own name and that nothing
  // else was left beside it.
  EXPECT_EQ(testing::list_dir(dir.path()), (std::vector<std::string>{"index.html", "portraits"}));
  const Bytes page = testing::read_file(dir.file("index.html"));
  EXPECT_EQ(std::string(page.begin(), page.begin() + 15), "<!DOCTYPE html>");
  EXPECT_EQ(r.gallery.count(), 1);
}

TEST(Gallery, UnwritablePageIsAWriteFailureAndLeavesNoTemporaryFile) {
  TempDir dir;
  write_bmp(dir.file("portraits/FACE_000.BMP"), 48, 48, 8);
  fs::create_directories(dir.file("index.html/in the way"));  // rename cannot replace it
  GalleryResult r;
  EXPECT_EQ(write_gallery(dir.path(), r), kWriteFailed);
  // The folder in the way is still there, and the unfinished page has been removed although it
  // could not be put in place.
  EXPECT_EQ(testing::list_dir(dir.path()), (std::vector<std::string>{"index.html", "portraits"}));
}

}  // namespace
}  // namespace orvalis::gallery
