// orvalis-fuzz-seeds OUTDIR: writes the seed corpus of every fuzz target,
// OUTDIR/<target>/<seed>, from the archive builder's fixtures.
//
// Archive seeds are compact: the builder puts its first block at byte 40960,
// but the loader stops after 688 non-zero words (2752 bytes), so the seeds
// move the blocks down to byte 4096 and every entry with them. That keeps
// the inputs small enough to fuzz quickly while staying valid DATA.0 files.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#ifdef ORVALIS_INJECT_SEEDS
#include "fuzz/inject_plan_seeds.h"
#endif
#include <string>
#include <vector>

#include <zlib.h>

#include "tools/builder/archive_builder.h"
#include "tools/builder/battle_blocks.h"
#include "tools/builder/event_blocks.h"
#include "tools/builder/field_blocks.h"
#include "tools/builder/item_blocks.h"
#include "tools/builder/portrait_blocks.h"
#include "tools/builder/sprite_blocks.h"
#include "tools/builder/title_blocks.h"

namespace {

namespace builder = orvalis::builder;
using orvalis::builder::ArchiveBuilder;
using orvalis::builder::Bytes;

constexpr uint32_t kCompactStart = 4096;
constexpr uint32_t kShift = ArchiveBuilder::kDataStart - kCompactStart;

// Entries a seed does not place point far past its end, so that the sets it
// does not hold fail at once instead of all reading the first block placed
// (which would make every run slow); mutations still reach them.
constexpr uint32_t kNowhere = 0x7FFFFFF0;

Bytes compact(const ArchiveBuilder& archive) {
  Bytes out = archive.bytes();
  out.erase(out.begin() + kCompactStart, out.begin() + ArchiveBuilder::kDataStart);
  for (int n = 0; n < ArchiveBuilder::kEntries; ++n) {
    uint32_t v = archive.placed(n) ? archive.entry(n) : kNowhere;
    if (v >= ArchiveBuilder::kDataStart && v != kNowhere) v -= kShift;
    for (int i = 0; i < 4; ++i) out[size_t(n) * 4 + size_t(i)] = uint8_t(v >> (8 * i));
  }
  return out;
}

Bytes cut(Bytes b, size_t less) {
  b.resize(b.size() - less);
  return b;
}

Bytes text(const char* s) {
  return Bytes(s, s + std::char_traits<char>::length(s));
}

// The first bytes of a BMP file as the tools write it: 14-byte file header,
// 40-byte information header (or a 12-byte core one), then a little more.
Bytes bmp_head(uint32_t width, uint32_t height, uint16_t depth, uint32_t info_size) {
  Bytes b(14 + info_size + 64);
  auto le = [&b](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  le(10, 14 + info_size, 4);
  le(14, info_size, 4);
  if (info_size == 12) {
    le(18, width, 2), le(20, height, 2), le(22, 1, 2), le(24, depth, 2);
  } else {
    le(18, width, 4), le(22, height, 4), le(26, 1, 2), le(28, depth, 2);
  }
  return b;
}

// A PNG signature and IHDR, then the chunks given as (type, length) with
// zero-filled data and CRC.
Bytes png_head(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour_type,
               std::vector<std::pair<const char*, uint32_t>> chunks) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto be = [&b](uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
  };
  be(13);
  b.insert(b.end(), {'I', 'H', 'D', 'R'});
  be(width), be(height);
  b.insert(b.end(), {depth, colour_type, 0, 0, 0, 0, 0, 0, 0});
  for (const auto& [type, length] : chunks) {
    be(length);
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), size_t(length) + 4, 0);
  }
  return b;
}

// A whole BMP file of width x height pixels, written field by field: a
// header of info_size bytes (12, 40, 108 or 124), masks after a 40-byte one
// for bit fields, a colour table of `colours` entries (0: 2^depth), then rows
// of bytes that count up. A negative height stores the rows top row first.
Bytes bmp_file(int32_t width, int32_t height, uint16_t depth, uint32_t info_size,
               uint32_t compression = 0, uint32_t colours = 0) {
  const uint32_t entry = info_size == 12 ? 3 : 4;
  const uint32_t table = depth <= 8 ? entry * (colours != 0 ? colours : 1u << depth) : 0;
  const uint32_t masks = info_size == 40 && compression == 3 ? 12 : 0;
  const uint32_t rows_at = 14 + info_size + masks + table;
  const uint32_t stride = (uint32_t(width) * depth + 31) / 32 * 4;
  const uint32_t rows = height < 0 ? uint32_t(-height) : uint32_t(height);
  Bytes b(rows_at + stride * rows);
  auto le = [&b](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  le(2, uint32_t(b.size()), 4);
  le(10, rows_at, 4);
  le(14, info_size, 4);
  if (info_size == 12) {
    le(18, uint32_t(width), 2), le(20, rows, 2), le(22, 1, 2), le(24, depth, 2);
  } else {
    le(18, uint32_t(width), 4), le(22, uint32_t(height), 4), le(26, 1, 2), le(28, depth, 2);
    le(30, compression, 4), le(46, colours, 4);
    if (compression == 3) {
      le(54, 0xFF0000, 4), le(58, 0xFF00, 4), le(62, 0xFF, 4);
      if (info_size >= 56) le(66, 0xFF000000u, 4);
    }
  }
  for (uint32_t i = 0; i < table; ++i) b[14 + info_size + masks + i] = uint8_t(i * 5);
  // 8-bit indices stay inside a short colour table.
  const uint32_t limit = depth == 8 && colours != 0 ? colours : 256;
  for (size_t i = rows_at; i < b.size(); ++i) b[i] = uint8_t(i * 3 % limit);
  return b;
}

void put_chunk(Bytes& png, const char* type, const Bytes& data) {
  for (int i = 3; i >= 0; --i) png.push_back(uint8_t(data.size() >> (8 * i)));
  const size_t at = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  const uLong crc = crc32(0, png.data() + at, uInt(png.size() - at));
  for (int i = 3; i >= 0; --i) png.push_back(uint8_t(crc >> (8 * i)));
}

// A whole PNG file: IHDR, PLTE of `colours` entries and a tRNS of `alphas`
// for palettes, the raw rows (filter bytes included) compressed by zlib into
// one IDAT, IEND.
Bytes png_file(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour_type,
               const Bytes& raw, uint8_t interlace = 0, uint32_t colours = 0, uint32_t alphas = 0) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  for (uint32_t v : {width, height})
    for (int i = 3; i >= 0; --i) ihdr.push_back(uint8_t(v >> (8 * i)));
  ihdr.insert(ihdr.end(), {depth, colour_type, 0, 0, interlace});
  put_chunk(png, "IHDR", ihdr);
  if (colours != 0) {
    Bytes plte;
    for (size_t i = 0; i < 3 * size_t(colours); ++i) plte.push_back(uint8_t(i * 37));
    put_chunk(png, "PLTE", plte);
  }
  if (alphas != 0) {
    // Filled by push_back: g++ -O3 mistakes indexed stores into a vector
    // sized from a parameter for writes past its end.
    Bytes trns;
    for (size_t i = 0; i < size_t(alphas); ++i) trns.push_back(uint8_t(i * 64));
    put_chunk(png, "tRNS", trns);
  }
  uLongf length = compressBound(uLong(raw.size()));
  Bytes idat(length);
  if (compress(idat.data(), &length, raw.data(), uLong(raw.size())) != Z_OK)
    throw std::runtime_error("zlib failed");
  idat.resize(length);
  put_chunk(png, "IDAT", idat);
  put_chunk(png, "IEND", {});
  return png;
}

// Raw PNG rows of row_bytes bytes each, filter byte 0 before each, bytes
// that count up.
Bytes png_rows(size_t rows, size_t row_bytes) {
  Bytes raw;
  for (size_t r = 0; r < rows; ++r) {
    raw.push_back(0);
    for (size_t i = 0; i < row_bytes; ++i) raw.push_back(uint8_t(r * 16 + i * 3));
  }
  return raw;
}

// A small ISO 9660 image: volume descriptors at blocks 16 and 17, the root
// directory at block 18 ("." and ".." and one record per extent of DATA.0,
// all but the last flagged "more extents follow"), the file from block 19.
constexpr size_t kIsoBlock = 2048;

void both16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8), b[at + 2] = uint8_t(v >> 8),
  b[at + 3] = uint8_t(v);
}
void both32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = b[at + 7 - size_t(i)] = uint8_t(v >> (8 * i));
}

size_t directory_record(Bytes& b, size_t at, uint32_t lsn, uint32_t bytes, uint8_t flags,
                        const std::string& name) {
  const size_t length = (33 + name.size() + 1) / 2 * 2;
  b[at] = uint8_t(length);
  both32(b, at + 2, lsn);
  both32(b, at + 10, bytes);
  b[at + 25] = flags;
  both16(b, at + 28, 1);
  b[at + 32] = uint8_t(name.size());
  for (size_t i = 0; i < name.size(); ++i) b[at + 33 + i] = uint8_t(name[i]);
  return at + length;
}

Bytes iso_image(const Bytes& file, const std::vector<uint32_t>& extent_bytes) {
  const uint32_t data_lsn = 19;
  const size_t blocks = data_lsn + (file.size() + kIsoBlock - 1) / kIsoBlock;
  Bytes image(blocks * kIsoBlock, 0);
  const size_t pvd = 16 * kIsoBlock;
  image[pvd] = 1;
  std::memcpy(&image[pvd + 1], "CD001", 5);
  image[pvd + 6] = 1;
  both32(image, pvd + 80, uint32_t(blocks));
  both16(image, pvd + 120, 1);
  both16(image, pvd + 124, 1);
  both16(image, pvd + 128, kIsoBlock);
  directory_record(image, pvd + 156, 18, kIsoBlock, 0x02, std::string(1, '\0'));
  image[pvd + 881] = 1;
  const size_t end = 17 * kIsoBlock;
  image[end] = 255;
  std::memcpy(&image[end + 1], "CD001", 5);
  image[end + 6] = 1;
  size_t at = 18 * kIsoBlock;
  at = directory_record(image, at, 18, kIsoBlock, 0x02, std::string(1, '\0'));
  at = directory_record(image, at, 18, kIsoBlock, 0x02, std::string(1, '\1'));
  uint32_t lsn = data_lsn;
  for (size_t i = 0; i < extent_bytes.size(); ++i) {
    const uint8_t flags = i + 1 < extent_bytes.size() ? 0x80 : 0;
    at = directory_record(image, at, lsn, extent_bytes[i], flags, "DATA.0;1");
    lsn += uint32_t((extent_bytes[i] + kIsoBlock - 1) / kIsoBlock);
  }
  std::copy(file.begin(), file.end(), image.begin() + long(data_lsn) * long(kIsoBlock));
  return image;
}

struct Seed {
  const char* target;
  const char* name;
  std::function<Bytes()> make;
};

std::vector<Seed> seeds() {
  return {
      {"archive_fuzz", "empty", [] { return Bytes(); }},
      {"archive_fuzz", "short-directory",
       [] { return cut(compact(ArchiveBuilder()), 4096 - 100); }},
      {"archive_fuzz", "directory-only", [] { return compact(ArchiveBuilder()); }},
      {"archive_fuzz", "portraits",
       [] {
         ArchiveBuilder a;
         orvalis::builder::add_sample_portraits(a);
         return compact(a);
       }},
      {"archive_fuzz", "portraits-short",
       [] {
         ArchiveBuilder a;
         orvalis::builder::add_sample_portraits(a);
         return cut(compact(a), 1);
       }},
      {"archive_fuzz", "items",
       [] {
         ArchiveBuilder a;
         orvalis::builder::add_sample_items(a);
         return compact(a);
       }},
      // Two event records, the second cut short; one battle record at every
      // battle entry.
      {"archive_fuzz", "events",
       [] {
         ArchiveBuilder a;
         orvalis::builder::add_event_records(a, {orvalis::builder::sample_event_record(1),
                                                 orvalis::builder::sample_event_record(2)});
         return cut(compact(a), 1000);
       }},
      {"archive_fuzz", "battle",
       [] {
         ArchiveBuilder a;
         orvalis::builder::add_battle_records(a, {orvalis::builder::sample_battle_record(3)});
         for (int n = 2; n <= orvalis::builder::kBattleRecords; ++n)
           a.point(orvalis::builder::kBattleFirstEntry + n - 1,
                   a.entry(orvalis::builder::kBattleFirstEntry));
         return compact(a);
       }},
      // The title scan window alone; the meeting scenes (one raster for all
      // four) and the game-over screens; the field icon window.
      {"archive_fuzz", "title-scan",
       [] {
         ArchiveBuilder a;
         builder::add_scan_window(a, builder::sample_scan_window());
         return compact(a);
       }},
      {"archive_fuzz", "meetings-game-over",
       [] {
         ArchiveBuilder a;
         const uint32_t raster =
             a.place(builder::kMeetingFirstPixelEntry, builder::Canvas(512, 256, 7).indexed8());
         for (int i = 1; i < 4; ++i) a.point(builder::kMeetingFirstPixelEntry + i, raster);
         for (int i = 0; i < 4; ++i)
           builder::place_meeting_palette(a, builder::kMeetingPaletteEntries[i],
                                          builder::ramp_palette(256, i));
         builder::GameOverParts g;
         g.start = 255;
         g.palette1 = builder::ramp_palette(16, 1);
         g.raster1 = builder::Canvas(512, 256, 3).packed4();
         g.palette2 = builder::ramp_palette(16, 2);
         g.pixels2 = builder::Canvas(184, 24, 5).packed4();
         g.pixels3 = builder::Canvas(48, 48, 9).indexed8();
         g.fill = 0xEE;
         a.place(builder::kGameOverEntry, builder::game_over_block(g));
         a.place(builder::kGameOverPaletteEntry, builder::ramp_palette(256, 0));
         return compact(a);
       }},
      {"archive_fuzz", "field",
       [] {
         ArchiveBuilder a;
         builder::add_field_window(a, builder::sample_field_window());
         return compact(a);
       }},
      {"markers_fuzz", "title-window", [] { return builder::sample_scan_window(); }},
      {"markers_fuzz", "title-window-start",
       [] {
         Bytes w = builder::sample_scan_window();
         w.resize(20000);
         return w;
       }},
      {"markers_fuzz", "field-window",
       [] {
         const Bytes w = builder::sample_field_window();
         return Bytes(w.begin() + 131072, w.end());
       }},
      // Every soldier entry at one bank, every general entry at one block.
      {"archive_fuzz", "soldiers",
       [] {
         ArchiveBuilder a;
         const uint32_t at =
             a.place(orvalis::builder::kFirstSoldierEntry,
                     orvalis::builder::soldier_block(orvalis::builder::sample_soldier_bank(10300)));
         for (int e = 1; e < 12; ++e) a.point(orvalis::builder::kFirstSoldierEntry + e, at);
         return compact(a);
       }},
      // Banks 0 and 6 (palette limits 0 and -1) at one block, every other
      // general entry at a block a page into it whose bank would start past
      // its end: the set walks every bank through one window, but decodes
      // the bank twice, not 107 times a run.
      {"archive_fuzz", "generals",
       [] {
         ArchiveBuilder a;
         constexpr uint32_t kNoBankAt = 4096;  // past the 1942 bytes of the bank
         Bytes block = builder::general_block(builder::sample_general_bank(6), 8);
         block.resize(kNoBankAt + builder::kGeneralBlockBytes, 0);
         builder::put_be32(block, kNoBankAt + 4, 0xFFFFFFFF);
         const uint32_t at = a.place(builder::general_entry(0), block);
         for (int bank = 1; bank <= 181; ++bank)
           if (bank != 125) a.point(builder::general_entry(bank), bank == 6 ? at : at + kNoBankAt);
         return compact(a);
       }},
      {"spritebank_fuzz", "general-one-block",
       [] { return orvalis::builder::general_block(orvalis::builder::sample_general_bank(6), 8); }},
      {"spritebank_fuzz", "general-two-blocks",
       [] {
         return orvalis::builder::general_block(orvalis::builder::sample_general_bank(3), 12);
       }},
      {"spritebank_fuzz", "soldier-three-blocks",
       [] {
         return orvalis::builder::general_block(orvalis::builder::sample_soldier_bank(10100), 8);
       }},
      {"spritebank_fuzz", "soldier-one-block",
       [] {
         return orvalis::builder::general_block(orvalis::builder::sample_soldier_bank(10300), 8);
       }},
      // A bank of 1-byte palette blocks that describes some 42 million
      // pictures: refused whole, at once.
      {"spritebank_fuzz", "picture-bomb",
       [] { return orvalis::builder::general_block(orvalis::builder::picture_bomb_bank(), 8); }},
      {"archive_fuzz", "soldier-picture-bomb",
       [] {
         ArchiveBuilder a;
         const uint32_t at =
             a.place(orvalis::builder::kFirstSoldierEntry, orvalis::builder::picture_bomb_bank());
         for (int e = 1; e < 12; ++e) a.point(orvalis::builder::kFirstSoldierEntry + e, at);
         return compact(a);
       }},
      {"picture_header_fuzz", "bmp-8", [] { return bmp_head(48, 48, 8, 40); }},
      {"picture_header_fuzz", "bmp-24-top-down", [] { return bmp_head(288, 0xFFFFFF78, 24, 40); }},
      {"picture_header_fuzz", "bmp-core", [] { return bmp_head(24, 32, 4, 12); }},
      {"picture_header_fuzz", "bmp-v4", [] { return bmp_head(2, 2, 32, 108); }},
      {"picture_header_fuzz", "png-palette-trns",
       [] {
         return png_head(24, 24, 4, 3, {{"PLTE", 48}, {"tRNS", 1}, {"IDAT", 20}});
       }},
      {"picture_header_fuzz", "png-rgb",
       [] {
         return png_head(320, 240, 8, 2, {{"IDAT", 20}});
       }},
      {"picture_file_fuzz", "bmp-1", [] { return bmp_file(9, 3, 1, 40); }},
      {"picture_file_fuzz", "bmp-4", [] { return bmp_file(5, 4, 4, 40); }},
      {"picture_file_fuzz", "bmp-8-few-colours", [] { return bmp_file(7, 3, 8, 40, 0, 16); }},
      {"picture_file_fuzz", "bmp-24", [] { return bmp_file(3, 2, 24, 40); }},
      {"picture_file_fuzz", "bmp-24-top-down", [] { return bmp_file(3, -2, 24, 40); }},
      {"picture_file_fuzz", "bmp-32", [] { return bmp_file(2, 2, 32, 40); }},
      {"picture_file_fuzz", "bmp-32-masks", [] { return bmp_file(2, 2, 32, 40, 3); }},
      {"picture_file_fuzz", "bmp-v4-32", [] { return bmp_file(2, 2, 32, 108, 3); }},
      {"picture_file_fuzz", "bmp-v5-8", [] { return bmp_file(4, 2, 8, 124, 0, 4); }},
      {"picture_file_fuzz", "bmp-core-4", [] { return bmp_file(3, 2, 4, 12); }},
      {"picture_file_fuzz", "png-palette-1",
       [] { return png_file(9, 2, 1, 3, png_rows(2, 2), 0, 2); }},
      {"picture_file_fuzz", "png-palette-2",
       [] { return png_file(5, 2, 2, 3, png_rows(2, 2), 0, 4); }},
      {"picture_file_fuzz", "png-palette-4-trns",
       [] { return png_file(4, 3, 4, 3, png_rows(3, 2), 0, 16, 3); }},
      {"picture_file_fuzz", "png-palette-8", [] { return png_file(3, 2, 8, 3, Bytes(8), 0, 256); }},
      {"picture_file_fuzz", "png-grey-1", [] { return png_file(10, 2, 1, 0, png_rows(2, 2)); }},
      {"picture_file_fuzz", "png-grey-16", [] { return png_file(2, 2, 16, 0, png_rows(2, 4)); }},
      {"picture_file_fuzz", "png-grey-alpha", [] { return png_file(2, 2, 8, 4, png_rows(2, 4)); }},
      {"picture_file_fuzz", "png-rgb", [] { return png_file(3, 2, 8, 2, png_rows(2, 9)); }},
      {"picture_file_fuzz", "png-rgb-16", [] { return png_file(2, 2, 16, 2, png_rows(2, 12)); }},
      {"picture_file_fuzz", "png-rgba", [] { return png_file(2, 2, 8, 6, png_rows(2, 8)); }},
      // Interlaced 2 x 2 grey: pass 1 holds (0, 0), pass 6 (1, 0), pass 7 row 1.
      {"picture_file_fuzz", "png-grey-interlaced",
       [] {
         return png_file(2, 2, 8, 0, Bytes{0, 10, 0, 20, 0, 30, 40}, 1);
       }},
      {"disc_image_fuzz", "one-extent",
       [] {
         const Bytes archive = compact(ArchiveBuilder());
         return iso_image(archive, {uint32_t(archive.size())});
       }},
      {"disc_image_fuzz", "two-extents",
       [] {
         const Bytes archive = compact(ArchiveBuilder());
         return iso_image(archive, {2048, uint32_t(archive.size()) - 2048});
       }},
      {"dialogue_fuzz", "portraits", [] { return text("q\n2\n"); }},
      {"dialogue_fuzz", "quit", [] { return text("Q\n0\n"); }},
      {"dialogue_fuzz", "bad-drive", [] { return text("1\n"); }},
      {"dialogue_fuzz", "enter-alone", [] { return text("\n\nq\n\n9\n"); }},
      {"dialogue_fuzz", "long-lines", [] { return text("cd\n25\n"); }},
      {"dialogue_fuzz", "pal0-asked-again", [] { return text("q\n7\nx\n\nyes\n"); }},
      {"dialogue_fuzz", "pal0-no", [] { return text("q\n6\nN\n"); }},
      {"dialogue_fuzz", "ends-at-pal0", [] { return text("q\n8\n"); }},
      {"dialogue_fuzz", "ends-at-number", [] { return text("q\n"); }},
      {"dialogue_fuzz", "no-line-end", [] { return text("q"); }},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvalis-fuzz-seeds OUTDIR\n");
    return 2;
  }
  try {
    for (const Seed& s : seeds()) {
      const std::filesystem::path dir = std::filesystem::path(argv[1]) / s.target;
      std::filesystem::create_directories(dir);
      const Bytes bytes = s.make();
      std::ofstream out(dir / s.name, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      if (!out.flush()) throw std::runtime_error("cannot write " + (dir / s.name).string());
    }
#ifdef ORVALIS_INJECT_SEEDS
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / "inject_plan_fuzz";
    std::filesystem::create_directories(dir);
    for (const auto& [name, bytes] : orvalis::fuzz::inject_plan_seeds()) {
      std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      if (!out.flush()) throw std::runtime_error("cannot write " + (dir / name).string());
    }
#endif
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvalis-fuzz-seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
