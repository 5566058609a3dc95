#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/messages.h"
#include "extract/extractors.h"
#include "image/colour.h"
#include "tests/support/extraction_harness.h"
#include "tests/support/recording_archive.h"
#include "tests/support/recording_sink.h"
#include "tests/support/sample_drive.h"
#include "tests/support/sample_files.h"
#include "tests/support/test_support.h"
#include "tools/builder/sprite_blocks.h"

namespace orvalis {
namespace {

using builder::ArchiveBuilder;
using builder::Bytes;
using testing::RecordingArchive;
using testing::RecordingSink;

// A bank whose two 4-bit frames show the given tag in their pixels: frame 1
// on palette offset 0, frame 2 on offset 32 (written at limit -1 only).
Bytes tagged_bank(int tag) {
  builder::SpriteBankParts parts;
  parts.block_size = 512;
  parts.palette_blocks.push_back(builder::ramp_palette(256, tag));
  for (uint16_t offset : {0, 32}) {
    builder::Canvas c(8, 2, uint16_t(tag & 15));
    c.at(0, 0) = uint16_t(tag >> 4 & 15);
    builder::add_frame(parts, c, false, offset);
  }
  return builder::sprite_bank(parts);
}

// One run of a directory extractor over a built archive, kept in memory.
struct SetRun {
  RecordingArchive archive;
  RecordingSink sink;
  Result result;
  SetRun(const ArchiveBuilder& built, Result (*extractor)(Extraction&, const Directory&))
      : archive(built.bytes()) {
    Directory dir;
    read_dirtable(archive, dir.data(), kDirectoryEntries);
    Extraction x{archive, sink};
    result = testing::said_as_dialogue(x, extractor(x, dir));
  }
};

// Reads after the directory's (its 40960 bytes from the start, in one), as
// (offset, length).
std::vector<std::pair<uint64_t, size_t>> block_reads(const RecordingArchive& archive) {
  std::vector<std::pair<uint64_t, size_t>> out;
  for (const auto& r : archive.reads())
    if (r != std::pair<uint64_t, size_t>(0, kDirectoryBytes)) out.push_back(r);
  return out;
}

struct SoldierRow {
  int number, entry;
  bool limit_minus_one;
};
// Bank numbers, entries and limits as the game's soldier table has them.
const SoldierRow kSoldiers[] = {
    {10100, 402, false}, {10200, 403, false}, {10300, 404, true},  {10400, 405, false},
    {10500, 406, false}, {10600, 407, false}, {10700, 408, false}, {10800, 409, false},
    {10900, 410, false}, {11000, 411, false}, {11100, 412, false}, {11300, 413, false},
};

ArchiveBuilder soldier_archive() {
  ArchiveBuilder a;
  a.append(Bytes(64, 0xAB));  // no bank at the offset unfilled entries hold
  for (int entry = 400; entry <= 415; ++entry)
    a.place(entry, builder::soldier_block(tagged_bank(entry - 390)));
  return a;
}

TEST(Soldiers, TwelveBanksFromEntries402To413) {
  const ArchiveBuilder built = soldier_archive();
  SetRun run(built, dec_heisi_p);
  ASSERT_EQ(run.result, 0);

  std::vector<std::pair<uint64_t, size_t>> want_reads;
  std::vector<std::string> want_names;
  for (const SoldierRow& row : kSoldiers) {
    want_reads.emplace_back(built.entry(row.entry), 52000);
    const std::string prefix = "KV" + std::to_string(row.number);
    want_names.push_back(prefix + "_00_001");
    if (row.limit_minus_one) want_names.push_back(prefix + "_01_002");
  }
  EXPECT_EQ(block_reads(run.archive), want_reads);
  EXPECT_EQ(run.sink.names(), want_names);
  for (const auto& p : run.sink.pictures) EXPECT_EQ(p.name.find("KV11200"), std::string::npos);
  // Each bank's pictures come from its own entry's block.
  for (const auto& p : run.sink.pictures) {
    const int number = std::stoi(p.name.substr(2, 5));
    const auto row = std::find_if(std::begin(kSoldiers), std::end(kSoldiers),
                                  [&](const SoldierRow& r) { return r.number == number; });
    ASSERT_NE(row, std::end(kSoldiers));
    const uint64_t at = built.entry(row->entry);
    EXPECT_TRUE(p.origin.pixels > at && p.origin.pixels < at + 52000) << p.name;
    const int tag = row->entry - 390;
    EXPECT_EQ(p.pixels[0], (tag >> 4 & 15) << 4 | (tag & 15)) << p.name;
  }
}

TEST(Soldiers, ArchiveEndingInsideTheLastBlock) {
  ArchiveBuilder built = soldier_archive();
  built.set_size(built.entry(413) + 51999);
  SetRun run(built, dec_heisi_p);
  EXPECT_EQ(run.result, kReadFailed);
  EXPECT_EQ(run.sink.pictures.size(), 12u);  // 11 banks, one of them with two pictures
  EXPECT_EQ(run.sink.pictures.back().name, "KV11100_00_001");
}

// The general banks as the game's lists give them.
const int kLimitMinusOne[] = {6,   12,  15,  41,  49,  120, 121, 126, 140,
                              141, 157, 161, 167, 169, 179, 180, 181};
const int kPassedOver[] = {
    45,  46,  47,  48,  50,  51,  56,  57,  58,  59,  60,  61,  64,  65,  68,  69,  70,  71,  72,
    73,  75,  78,  84,  85,  86,  95,  110, 116, 123, 128, 129, 130, 131, 132, 133, 134, 135, 136,
    137, 138, 139, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 158,
    159, 160, 162, 163, 164, 165, 166, 168, 170, 171, 172, 173, 174, 175, 176, 177, 178};

bool listed(const int* begin, const int* end, int n) {
  return std::find(begin, end, n) != end;
}

// A bank at the entry of every number 0 .. 181 but 125, passed over or not.
// Blocks are read 300000 bytes long: 300000 bytes of room follow bank 180's,
// and bank 181's unless the archive is to end inside it.
ArchiveBuilder general_archive(bool room_after_181 = true) {
  ArchiveBuilder a;
  a.append(Bytes(64, 0xAB));
  for (int n = 0; n <= 181; ++n) {
    if (n == 125) continue;
    if (n == 181) a.append(Bytes(builder::kGeneralBlockBytes, 0));
    a.place(builder::general_entry(n),
            builder::general_block(tagged_bank(n), 8 + 4 * uint32_t(n % 3)));
  }
  if (room_after_181) a.append(Bytes(builder::kGeneralBlockBytes, 0));
  return a;
}

TEST(Generals, DecodesTheListedBanksInOrder) {
  EXPECT_EQ(std::size(kLimitMinusOne), 17u);
  EXPECT_EQ(std::size(kPassedOver), 74u);
  const ArchiveBuilder built = general_archive();
  SetRun run(built, dec_busyo_p);
  ASSERT_EQ(run.result, 0);

  std::vector<uint64_t> decoded_blocks;
  std::vector<std::string> want_names;
  int decoded = 0;
  for (int n = 0; n <= 181; ++n) {
    if (n == 125 || listed(std::begin(kPassedOver), std::end(kPassedOver), n)) continue;
    ++decoded;
    decoded_blocks.push_back(built.entry(builder::general_entry(n)));
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "KV2%03d", n);
    want_names.push_back(std::string(prefix) + "_00_001");
    if (listed(std::begin(kLimitMinusOne), std::end(kLimitMinusOne), n))
      want_names.push_back(std::string(prefix) + "_01_002");
  }
  EXPECT_EQ(decoded, 107);
  EXPECT_EQ(run.sink.names(), want_names);
  // The blocks overlap; every byte of the decoded ones is read, and no byte
  // twice: the reads go forward, each from where the last ended or past it.
  const auto reads = block_reads(run.archive);
  for (size_t i = 1; i < reads.size(); ++i)
    EXPECT_GE(reads[i].first, reads[i - 1].first + reads[i - 1].second) << i;
  for (uint64_t block : decoded_blocks) {
    const auto covers = [&](uint64_t at) {
      return std::any_of(reads.begin(), reads.end(), [&](const std::pair<uint64_t, size_t>& r) {
        return at >= r.first && at < r.first + r.second;
      });
    };
    EXPECT_TRUE(covers(block) && covers(block + 299999)) << block;
  }

  const std::vector<std::string> names = run.sink.names();
  auto has = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const std::string& name : names) EXPECT_NE(name.rfind("KV2125", 0), 0u) << name;
  EXPECT_FALSE(has("KV2045_00_001"));  // passed over with a valid bank at its entry
  EXPECT_FALSE(has("KV2128_00_001"));
  EXPECT_TRUE(has("KV2127_00_001"));  // limit 0 between banks at -1
  EXPECT_FALSE(has("KV2127_01_002"));
  EXPECT_TRUE(has("KV2126_01_002"));
  // Telling rows of the entry rule: bank 126 is entry 539's.
  for (const auto& p : run.sink.pictures)
    if (p.name.rfind("KV2126", 0) == 0) {
      EXPECT_GT(p.origin.pixels, built.entry(539));
      EXPECT_LT(p.origin.pixels, built.entry(540));
    }
}

TEST(Generals, ArchiveEndingInsideBank181) {
  ArchiveBuilder built = general_archive(false);
  built.set_size(built.entry(681) + 1000);
  SetRun run(built, dec_busyo_p);
  EXPECT_EQ(run.result, kReadFailed);
  EXPECT_EQ(run.sink.pictures.size(), 106u + 16u);  // 106 banks, 16 of them at limit -1
  EXPECT_EQ(run.sink.pictures.back().name, "KV2180_01_002");
  for (const auto& p : run.sink.pictures) EXPECT_NE(p.name.rfind("KV2181", 0), 0u) << p.name;
}

TEST(Generals, BankStartWordOutsideTheBlockGivesNothingForThatBank) {
  struct Case {
    uint32_t start;
    bool decoded;
  };
  // The bank needs 76 header bytes, a 4-byte frame table and its records.
  const Case cases[] = {
      {300001, false}, {300000, false}, {0xFFFFFFFF, false}, {299990, false}, {16, true}};
  for (const Case& c : cases) {
    ArchiveBuilder built;
    Bytes block = builder::general_block(tagged_bank(1), 16, builder::kGeneralBlockBytes);
    builder::put_be32(block, 4, c.start);
    built.place(builder::general_entry(0), block);
    built.place(builder::general_entry(1), builder::general_block(tagged_bank(2), 16));
    built.append(Bytes(builder::kGeneralBlockBytes, 0));
    SetRun run(built, dec_busyo_p);
    ASSERT_EQ(run.result, 0);
    const std::vector<std::string> names = run.sink.names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "KV2000_00_001"), c.decoded ? 1 : 0)
        << c.start;
    EXPECT_EQ(std::count(names.begin(), names.end(), "KV2001_00_001"), 1) << c.start;
  }
}

}  // namespace

namespace testing {

// The files the sample's banks give, in the order written. Soldier banks:
// three palette blocks with frames 1, 2 and 6 on offset 0 (3 and 4 have rows
// that are not whole words, 5 is on offset 32); bank 10300 has one block and
// frames on palettes 0, 1 and 2 of it. General banks: frames 1 and 3 on
// offset 0, frame 4 on offset 32 (limit -1 only), or, every fourth bank, two
// blocks of 16 colours with frame 1.
std::vector<std::string> sample_soldier_files() {
  std::vector<std::string> names;
  for (const SoldierRow& row : kSoldiers) {
    const std::string prefix = "KV" + std::to_string(row.number);
    if (row.number == 10300) {
      for (const char* rest : {"_00_001", "_00_002", "_01_005", "_02_006", "_00_007"})
        names.push_back(prefix + rest + ".BMP");
      continue;
    }
    for (const char* block : {"_01", "_02", "_03"})
      for (const char* frame : {"_001", "_002", "_006"})
        names.push_back(prefix + block + frame + ".BMP");
  }
  return names;
}

std::vector<std::string> sample_general_files() {
  std::vector<std::string> names;
  for (int n = 0; n <= 181; ++n) {
    if (n == 125 || listed(std::begin(kPassedOver), std::end(kPassedOver), n)) continue;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "KV2%03d", n);
    const std::string p = prefix;
    if (n % 4 == 3) {
      names.insert(names.end(), {p + "_01_001.BMP", p + "_02_001.BMP"});
      continue;
    }
    names.insert(names.end(), {p + "_00_001.BMP", p + "_00_003.BMP"});
    if (listed(std::begin(kLimitMinusOne), std::end(kLimitMinusOne), n))
      names.push_back(p + "_01_004.BMP");
  }
  return names;
}

}  // namespace testing

namespace {

TEST(SpriteRuns, FilesAsAReaderSeesThem) {
  if (!testing::drive_mapping_available()) GTEST_SKIP() << "no private mount namespace here";
  testing::TempDir out;
  ASSERT_EQ(
      testing::run_extract_tool("q\n7\nn\n", out.path(), testing::sample_drive().path()).status, 0);
  // Bank 10300, frame 6: 16 x 20 at 4 bits on the block's third 16-colour
  // palette. A 64-byte colour table, rows of 8 bytes, the bottom row first.
  const Bytes file = testing::read_file(out.file("KV10300_02_006.BMP"));
  ASSERT_EQ(file.size(), 54u + 64u + 8u * 20u);
  EXPECT_EQ(testing::le32(file, 2), file.size());
  EXPECT_EQ(testing::le32(file, 10), 118u);
  EXPECT_EQ(testing::le32(file, 18), 16u);
  EXPECT_EQ(testing::le32(file, 22), 20u);
  EXPECT_EQ(testing::le16(file, 28), 4u);
  EXPECT_EQ(testing::le32(file, 34), 160u);
  EXPECT_EQ(Bytes(file.begin() + 54 + 60, file.begin() + 54 + 64),
            (Bytes{248, 248, 248, 0}));                                      // entry 15: white
  EXPECT_EQ(Bytes(file.begin() + 118, file.begin() + 126), Bytes(8, 0xFF));  // the frame's edge
  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow";
  // Pillow's reading of both frames at their edge (0, 0), the label's backing
  // just inside it (1, 1), and the ramp at two points below. A 4-bit frame
  // takes its 16 colours: edge 15 (white), backing 0 (dark), ramp 1 to 14. An
  // 8-bit frame is drawn the same way in one ramp of its 256 colours, the
  // block's eighth (112 to 127), so a wrong palette or a shifted row shows.
  struct Frame {
    const char* file;
    int width, height;
    std::vector<std::pair<int, int>> at;
    std::vector<int> indices;
  };
  const Frame frames[] = {
      // Bank 10300, frame 6: 16 x 20 at 4 bits on the block's third palette.
      {"KV10300_02_006.BMP", 16, 20, {{0, 0}, {1, 1}, {1, 18}, {15, 19}}, {15, 0, 13, 15}},
      // Bank 10100, frame 2: 40 x 28 at 8 bits, in palette block 3.
      {"KV10100_03_002.BMP", 40, 28, {{0, 0}, {1, 1}, {1, 10}, {1, 26}}, {127, 112, 118, 126}},
  };
  for (const Frame& f : frames) {
    const testing::PilImage img = testing::pillow_read(out.file(f.file), f.at);
    ASSERT_TRUE(img.ok) << f.file;
    EXPECT_EQ(img.format + " " + img.mode, "BMP P") << f.file;
    EXPECT_EQ(img.width, f.width) << f.file;
    EXPECT_EQ(img.height, f.height) << f.file;
    ASSERT_EQ(img.pixels.size(), f.indices.size()) << f.file;
    for (size_t i = 0; i < f.indices.size(); ++i) EXPECT_EQ(img.pixels[i].index, f.indices[i]);
    const testing::PilPixel &edge = img.pixels[0], &backing = img.pixels[1];
    EXPECT_EQ(std::vector<int>({edge.r, edge.g, edge.b}), std::vector<int>({248, 248, 248}));
    EXPECT_EQ(std::vector<int>({backing.r, backing.b}), std::vector<int>({16, 32})) << f.file;
  }
}

#ifdef ORVALIS_CLI_BIN
// Every sample palette starts with the colour word of red 2, green 2, blue 4.
std::vector<uint8_t> entry0(bool pal0) {
  return pal0 ? std::vector<uint8_t>{1, 1, 1, 0} : std::vector<uint8_t>{32, 16, 16, 0};
}

void expect_palette_entry0(const std::string& path, bool pal0) {
  const Bytes file = testing::read_file(path);
  ASSERT_GE(file.size(), 58u) << path;
  EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 58), entry0(pal0)) << path;
}

TEST(SpriteRuns, CommandLineToolWithAndWithoutPal0) {
  for (bool pal0 : {false, true}) {
    SCOPED_TRACE(pal0);
    testing::TempDir out;
    std::vector<std::string> argv = {ORVALIS_CLI_BIN,
                                     "extract",
                                     "--set",
                                     "soldiers,8",
                                     "--out",
                                     out.path(),
                                     testing::sample_drive().file("DATA.0")};
    if (pal0) argv.insert(argv.begin() + 2, "--pal0");
    const testing::RunResult r = testing::run(argv, "", out.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> soldiers = testing::sample_soldier_files(),
                                   generals = testing::sample_general_files();
    EXPECT_EQ(r.out, "soldiers: " + std::to_string(soldiers.size()) + " files in " +
                         out.file("soldiers") + "\ngenerals: " + std::to_string(generals.size()) +
                         " files in " + out.file("generals") + "\n");
    for (const auto& [folder, names] :
         {std::make_pair("soldiers", soldiers), std::make_pair("generals", generals)}) {
      std::vector<std::string> sorted = names;
      std::sort(sorted.begin(), sorted.end());
      ASSERT_EQ(testing::list_dir(out.file(folder)), sorted);
      for (const std::string& name : names)
        expect_palette_entry0(out.file(folder) + "/" + name, pal0);
    }
  }
}
#endif

}  // namespace
}  // namespace orvalis
