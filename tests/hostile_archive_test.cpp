// Hostile archives, end to end: the real interactive tool on a DATA.0 that is
// empty, cut short, or points outside itself. Each case checks the exact
// console bytes, the exit status, and that only whole, readable files are
// left: byte for byte the files a complete archive gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/messages.h"
#include "tests/support/recording_sink.h"
#include "tests/support/test_support.h"
#include "tools/builder/archive_builder.h"
#include "tools/builder/battle_blocks.h"
#include "tools/builder/event_blocks.h"
#include "tools/builder/field_blocks.h"
#include "tools/builder/item_blocks.h"
#include "tools/builder/portrait_blocks.h"
#include "tools/builder/sprite_blocks.h"
#include "tools/builder/title_blocks.h"

namespace orvalis {
namespace {

using builder::ArchiveBuilder;
using testing::Bytes;
using testing::TempDir;

// A stretch of DATA.0 that one extractor reads whole: `size` bytes from `skip`
// bytes after the offset held in directory entry `entry`. When the archive
// ends inside it, extractor `reader` of the set has written `kept[i]` of its
// pictures, for an end at the stretch's first byte, its middle and its last
// byte (i = 0, 1, 2), and reports the read failure. With `lost_from` set, it
// has written the pictures before its first one named so, wherever it ends.
struct Region {
  int entry;
  uint32_t skip;
  uint32_t size;
  int reader;
  int kept[3];
  const char* lost_from = nullptr;
};

std::vector<Region> soldier_regions() {
  std::vector<Region> regions;
  static const char* const kPrefixes[] = {"KV10100_", "KV10200_", "KV10300_", "KV10400_",
                                          "KV10500_", "KV10600_", "KV10700_", "KV10800_",
                                          "KV10900_", "KV11000_", "KV11100_", "KV11300_"};
  for (int i = 0; i < 12; ++i)
    regions.push_back({builder::kFirstSoldierEntry + i,
                       0,
                       uint32_t(builder::kSoldierBlockBytes),
                       0,
                       {},
                       kPrefixes[i]});
  return regions;
}

// Menu answer 4: the scan buffer; each meeting scene's palette (9440 bytes
// into its block) and pixels; the game-over block and picture 3's palette.
std::vector<Region> title_regions() {
  std::vector<Region> regions = {{673, 68608, 650000, 0, {0, 0, 0}}};
  const int palette_entries[] = {653, 658, 656, 659};
  for (int i = 0; i < 4; ++i) {
    regions.push_back({palette_entries[i], 9440, 512, 1, {i, i, i}});
    regions.push_back({649 + i, 0, 131072, 1, {i, i, i}});
  }
  regions.push_back({644, 0, 70400, 2, {0, 0, 0}});
  regions.push_back({603, 0, 512, 2, {2, 2, 2}});
  return regions;
}

// The first and the last bank, one at limit -1, the first after the gap at 125.
std::vector<Region> general_regions() {
  std::vector<Region> regions;
  static const char* const kPrefixes[] = {"KV2000_", "KV2006_", "KV2126_", "KV2181_"};
  const int banks[] = {0, 6, 126, 181};
  for (int i = 0; i < 4; ++i)
    regions.push_back({builder::general_entry(banks[i]),
                       0,
                       uint32_t(builder::kGeneralBlockBytes),
                       0,
                       {},
                       kPrefixes[i]});
  return regions;
}

struct SetShape {
  char answer;
  bool asks_pal0;  // answered "n"
  void (*add_sample)(ArchiveBuilder&);
  std::vector<std::string> tags;  // the extractors, in call order
  std::vector<int> counts;        // pictures each writes from the sample
  std::vector<Region> regions;
};

// The first and the last record, and the two with a 4-bit picture.
std::vector<Region> battle_regions() {
  std::vector<Region> regions;
  static const char* const kPrefixes[] = {"FLD001_", "FLD003_", "FLD010_", "FLD031_"};
  const int records[] = {1, 3, 10, 31};
  for (int i = 0; i < 4; ++i)
    regions.push_back({builder::kBattleFirstEntry + records[i] - 1,
                       0,
                       uint32_t(builder::kBattleRecordBytes),
                       0,
                       {},
                       kPrefixes[i]});
  return regions;
}

std::vector<SetShape> set_shapes() {
  // The event records are read one after another from entry 31: an end in the
  // middle of them leaves the first 84 pictures, one at the last byte 168.
  const uint32_t kEventBytes = uint32_t(builder::kEventRecordBytes) * builder::kEventPictures;
  return {
      {'1',
       false,
       builder::add_sample_events,
       {"dec_ssevent_p"},
       {169},
       {{builder::kEventEntry, 0, kEventBytes, 0, {0, 84, 168}}}},
      {'2',
       false,
       builder::add_sample_portraits,
       {"dec_ssface_p"},
       {140},
       {{603, 0, 323584, 0, {0, 0, 0}}}},
      {'3',
       false,
       builder::add_sample_items,
       {"dec_item_p"},
       {25},
       {{646, 0, 14400, 0, {0, 0, 0}}}},
      {'4',
       false,
       builder::add_sample_titles,
       {"dec_back1_p", "dec_backm_p", "dec_backg_p"},
       {19, 4, 3},
       title_regions()},
      {'5', false, builder::add_sample_battle, {"dec_btlbg_p"}, {64}, battle_regions()},
      {'6',
       true,
       builder::add_sample_field,
       {"dec_fldoj_p"},
       {445},
       {{604, 393216, 196608, 0, {0, 0, 0}}}},
      {'7', true, builder::add_sample_soldiers, {"dec_heisi_p"}, {104}, soldier_regions()},
      {'8', true, builder::add_sample_generals, {"dec_busyo_p"}, {228}, general_regions()},
  };
}

const SetShape& set_shape(char answer) {
  static const std::vector<SetShape> shapes = set_shapes();
  for (const SetShape& s : shapes)
    if (s.answer == answer) return s;
  throw std::invalid_argument("no such set");
}

std::string read_failed(const std::string& tag) {
  return std::string(text::kErrorPrefix) + testing::cp932("ファイルの読み込みに失敗しました。in ") +
         tag + "\n";
}

std::string answers(const SetShape& set) {
  return std::string("q\n") + set.answer + "\n" + (set.asks_pal0 ? "n\n" : "");
}

std::string console_before(const SetShape& set) {
  return testing::dialogue_before_extraction() +
         (set.asks_pal0 ? std::string(text::kAskPal0) + "\n" : "");
}

// The set's complete sample run: its files, and their names per extractor.
struct CompleteRun {
  TempDir out;
  std::vector<std::vector<std::string>> names;  // per extractor, in order
};

const CompleteRun& complete_run(const SetShape& set) {
  static std::map<char, std::unique_ptr<CompleteRun>> runs;
  std::unique_ptr<CompleteRun>& run = runs[set.answer];
  if (run) return *run;
  run = std::make_unique<CompleteRun>();
  TempDir drive;
  ArchiveBuilder archive;
  set.add_sample(archive);
  archive.write(drive.file("DATA.0"));
  const testing::RunResult r =
      testing::run_extract_tool(answers(set), run->out.path(), drive.path());
  EXPECT_EQ(r.status, 0) << set.answer;
  const std::string before = console_before(set);
  EXPECT_EQ(r.out.substr(0, before.size()), before);
  std::istringstream lines(r.out.substr(std::min(before.size(), r.out.size())));
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("done > ", 0), 0u) << line;
    all.push_back(line.substr(7));
  }
  size_t at = 0;
  for (int count : set.counts) {
    const size_t end = std::min(all.size(), at + size_t(count));
    run->names.emplace_back(all.begin() + long(at), all.begin() + long(end));
    at = end;
  }
  EXPECT_EQ(at, all.size()) << "the sample of set " << set.answer << " gives other counts";
  return *run;
}

// Runs the tool on `archive` and checks the console, the status and that the
// folder holds exactly `expected`: each the complete run's file, byte for
// byte, but for those in `fresh`, which only Pillow has to read.
void expect_run(const SetShape& set, const ArchiveBuilder& archive, const std::string& body,
                const std::vector<std::string>& expected, const std::string& what, int status = 255,
                const std::vector<std::string>& fresh = {}) {
  SCOPED_TRACE(std::string("set ") + set.answer + ": " + what);
  TempDir drive, out;
  archive.write(drive.file("DATA.0"));
  const testing::RunResult r = testing::run_extract_tool(answers(set), out.path(), drive.path());
  EXPECT_EQ(r.out, console_before(set) + body);
  EXPECT_EQ(r.status, status) << r.err;
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(testing::list_dir(out.path()), sorted);
  const CompleteRun& complete = complete_run(set);
  std::vector<std::string> paths;
  for (const std::string& name : expected) {
    paths.push_back(out.file(name));
    if (std::find(fresh.begin(), fresh.end(), name) != fresh.end()) continue;
    EXPECT_EQ(testing::read_file(paths.back()), testing::read_file(complete.out.file(name)))
        << name;
  }
  if (paths.empty() || testing::pillow_python().empty()) return;
  for (const std::string& size : testing::pillow_sizes(paths)) EXPECT_NE(size, "error");
}

// How many of the reader's pictures stand before the cut.
size_t kept(const Region& region, int where, const std::vector<std::string>& names) {
  if (region.lost_from == nullptr) return size_t(region.kept[where]);
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i].rfind(region.lost_from, 0) == 0) return i;
  ADD_FAILURE() << "the sample writes no picture named " << region.lost_from << "*";
  return names.size();
}

class HostileArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::drive_mapping_available()) GTEST_SKIP() << "no private mount namespace here";
  }
};

// The directory itself is missing or points nowhere: every extractor of the
// set reports a read failure and nothing is written.
TEST_F(HostileArchive, DirectoryMissingOrPointingOutside) {
  struct Case {
    const char* name;
    void (*shape)(ArchiveBuilder&, const SetShape&);
  };
  const Case cases[] = {
      {"empty file", [](ArchiveBuilder& a, const SetShape&) { a.set_size(0); }},
      {"shorter than the directory", [](ArchiveBuilder& a, const SetShape&) { a.set_size(1000); }},
      {"ends inside the directory's last word",
       [](ArchiveBuilder& a, const SetShape&) { a.set_size(687 * 4 + 2); }},
      {"entries at the end of the file",
       [](ArchiveBuilder& a, const SetShape& set) {
         const uint32_t end = uint32_t(a.bytes().size());
         for (const Region& r : set.regions) a.point(r.entry, end);
       }},
      {"entries far past the end",
       [](ArchiveBuilder& a, const SetShape& set) {
         for (const Region& r : set.regions) a.point(r.entry, 0x7FFFFFF0);
       }},
      // Offset plus skip passes 2^32: no wrap back into the file.
      {"entries at the top of the offset range",
       [](ArchiveBuilder& a, const SetShape& set) {
         for (const Region& r : set.regions) a.point(r.entry, 0xFFFFFFF0);
       }},
  };
  for (const SetShape& set : set_shapes()) {
    std::string body;
    for (const std::string& tag : set.tags) body += read_failed(tag);
    for (const Case& c : cases) {
      ArchiveBuilder archive;
      set.add_sample(archive);
      c.shape(archive, set);
      expect_run(set, archive, body, {}, c.name);
    }
  }
}

// Every stretch a set reads, with the archive ending at its first byte, in
// its middle and at its last byte. The stretch is moved to the end of the
// file first, so that nothing else the set reads is lost with it.
TEST_F(HostileArchive, EveryBlockCutShort) {
  const char* const kWhere[] = {"at its first byte", "in its middle", "at its last byte"};
  for (const SetShape& set : set_shapes()) {
    const CompleteRun& complete = complete_run(set);
    ASSERT_EQ(complete.names.size(), set.tags.size());
    for (const Region& region : set.regions) {
      ArchiveBuilder sample;
      set.add_sample(sample);
      const Bytes whole = sample.bytes();
      const uint64_t from = uint64_t(sample.entry(region.entry)) + region.skip;
      ASSERT_LE(from + region.size, whole.size()) << "entry " << region.entry;
      for (int where = 0; where < 3; ++where) {
        ArchiveBuilder archive;
        set.add_sample(archive);
        // Room below the moved copy for the skip, then the copy itself.
        archive.append(Bytes(region.skip, 0));
        const uint32_t moved = archive.append(
            Bytes(whole.begin() + long(from), whole.begin() + long(from + region.size)));
        archive.point(region.entry, moved - region.skip);
        const uint32_t ends[] = {0, region.size / 2, region.size - 1};
        archive.set_size(moved + ends[where]);

        std::string body;
        std::vector<std::string> expected;
        for (size_t t = 0; t < set.tags.size(); ++t) {
          std::vector<std::string> names = complete.names[t];
          if (int(t) == region.reader) names.resize(kept(region, where, names));
          expected.insert(expected.end(), names.begin(), names.end());
          body += testing::done_lines(names);
          if (int(t) == region.reader) body += read_failed(set.tags[t]);
        }
        expect_run(set, archive, body, expected,
                   "entry " + std::to_string(region.entry) + " cut " + kWhere[where]);
      }
    }
  }
}

// A sprite bank of one 512-byte palette block and two 8 x 4 frames (4 and 8
// bits, palette offset 0) whose pixels are all 0, so that records read past
// the real ones are all zero too. Written as KV10100_00_001.BMP and _002.
struct CraftedBank {
  builder::SpriteBankParts parts;
  Bytes bytes;
  CraftedBank() {
    parts.block_size = 512;
    parts.palette_blocks = {Bytes(512, 0x11)};
    builder::add_frame(parts, builder::Canvas(8, 4), false, 0);
    builder::add_frame(parts, builder::Canvas(8, 4), true, 0);
    bytes = builder::sprite_bank(parts);
  }
  void put_record16(int frame, size_t field, uint32_t v) {
    builder::put_be16(bytes, builder::bank_frame_record(parts, frame) + field, v);
  }
};

std::string bad_argument(const std::string& tag) {
  return std::string(text::kErrorPrefix) + testing::cp932("不正な引数が入力されました。in ") + tag +
         "\n";
}

// Banks whose header or frame records point outside the block, or hold
// sizes that cannot be drawn, in place of the first soldier bank. A frame
// that reaches outside gives no file and the rest goes on; a bank whose
// header does gives no file at all; a frame of width or height 0 is a picture
// the BMP writer refuses, which is reported and ends the set.
TEST_F(HostileArchive, SpriteBanksPointingOutsideOrUndrawable) {
  const SetShape& set = set_shape('7');
  const CompleteRun& complete = complete_run(set);
  std::vector<std::string> others;
  for (const std::string& n : complete.names[0])
    if (n.rfind("KV10100_", 0) != 0) others.push_back(n);
  const std::vector<std::string> both = {"KV10100_00_001.BMP", "KV10100_00_002.BMP"};
  const std::vector<std::string> second = {"KV10100_00_002.BMP"};
  struct Case {
    const char* name;
    void (*patch)(CraftedBank&);
    std::vector<std::string> written;  // of the crafted bank
    bool refused;                      // a frame bmp_out refuses ends the set
  };
  const Case cases[] = {
      {"well-formed", [](CraftedBank&) {}, both, false},
      {"palette area past the block",
       [](CraftedBank& b) { builder::put_be32(b.bytes, builder::kBankPaletteAreaAt, 0x10000000); },
       {},
       false},
      {"frame table past the block",
       [](CraftedBank& b) { builder::put_be32(b.bytes, builder::kBankFrameTableAt, 0x7FFFFFF0); },
       {},
       false},
      {"pixel area past the block",
       [](CraftedBank& b) { builder::put_be32(b.bytes, builder::kBankPixelAreaAt, 0x7FFFFFF0); },
       {},
       false},
      {"palette block size 0",
       [](CraftedBank& b) { builder::put_be32(b.bytes, builder::kBankBlockSizeAt, 0); },
       {},
       false},
      {"frame 1's pixels past the block",
       [](CraftedBank& b) {
         builder::put_be32(b.bytes, builder::bank_frame_record(b.parts, 1) + 8, 0xFFFFFFF0);
       },
       second, false},
      {"frame 1's pixels end one byte past the block",
       [](CraftedBank& b) {
         const size_t pixels_left = builder::kSoldierBlockBytes - builder::bank_pixel_area(b.parts);
         builder::put_be32(b.bytes, builder::bank_frame_record(b.parts, 1) + 8,
                           uint32_t(pixels_left - 16 + 1));
       },
       second, false},
      {"frame 1 65535 rows high", [](CraftedBank& b) { b.put_record16(1, 2, 65535); }, second,
       false},
      {"frame 1 65535 pixels wide", [](CraftedBank& b) { b.put_record16(1, 0, 65535); }, second,
       false},
      {"frame 1 65528 pixels wide, 65535 rows",
       [](CraftedBank& b) {
         b.put_record16(1, 0, 65528);
         b.put_record16(1, 2, 65535);
       },
       second, false},
      {"frame 1 0 pixels wide", [](CraftedBank& b) { b.put_record16(1, 0, 0); }, {}, true},
      {"frame 2 0 rows high",
       [](CraftedBank& b) { b.put_record16(2, 2, 0); },
       {"KV10100_00_001.BMP"},
       true},
      // The records after the two real ones are zeros: frame 3 is 0 x 0.
      {"frame count 65535",
       [](CraftedBank& b) {
         builder::put_be16(b.bytes, builder::bank_frame_table(b.parts), 65535);
       },
       both, true},
  };
  for (const Case& c : cases) {
    CraftedBank bank;
    c.patch(bank);
    ArchiveBuilder archive;
    set.add_sample(archive);
    archive.place(builder::kFirstSoldierEntry, builder::soldier_block(bank.bytes));
    std::vector<std::string> expected = c.written;
    std::string body = testing::done_lines(c.written);
    if (c.refused) {
      body += bad_argument("bmp_out");
    } else {
      expected.insert(expected.end(), others.begin(), others.end());
      body += testing::done_lines(others);
    }
    expect_run(set, archive, body, expected, c.name, c.refused ? 255 : 0, c.written);
  }
}

// A general block whose bank start word points at or past its end gives no
// file for that bank; the other banks are written.
TEST_F(HostileArchive, GeneralBankStartPastTheBlock) {
  const SetShape& set = set_shape('8');
  const CompleteRun& complete = complete_run(set);
  std::vector<std::string> others;
  for (const std::string& n : complete.names[0])
    if (n.rfind("KV2000_", 0) != 0) others.push_back(n);
  for (uint32_t start :
       {uint32_t(builder::kGeneralBlockBytes), uint32_t(builder::kGeneralBlockBytes) - 75,
        uint32_t(builder::kGeneralBlockBytes) + 1, 0xFFFFFFFFu}) {
    ArchiveBuilder archive;
    set.add_sample(archive);
    Bytes block =
        builder::general_block(builder::sample_general_bank(0), 8, builder::kGeneralBlockBytes);
    builder::put_be32(block, 4, start);
    archive.place(builder::general_entry(0), block);
    expect_run(set, archive, testing::done_lines(others), others,
               "bank start " + std::to_string(start), 0);
  }
}

}  // namespace
}  // namespace orvalis
