// Picture limits: a sprite bank that describes more than 4,096 pictures is
// refused before any of them is written, and no set writes more than 65,536.
// The decoder, the general sprite set, and the interactive tool end to end on
// the picture bomb (a soldier bank of 1-byte palette blocks).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "extract/extractors.h"
#include "extract/sprite_bank.h"
#include "tests/support/recording_archive.h"
#include "tests/support/recording_sink.h"
#include "tests/support/test_support.h"
#include "tools/builder/sample.h"
#include "tools/builder/sprite_blocks.h"

namespace orvalis {
namespace {

using builder::Bytes;
using testing::RecordingSink;

// The code and tag a failure record holds.
std::pair<Result, std::string> noted(const Failure& f) {
  return {f.code, f.tag};
}

uint32_t be32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Every palette block of the bomb writes all 1600 frames: as many blocks as
// the bytes between the palette area and the frame table.
uint64_t bomb_pictures(const Bytes& bank) {
  return uint64_t(1600) *
         (be32(bank, builder::kBankFrameTableAt) - be32(bank, builder::kBankPaletteAreaAt));
}

struct BankRun {
  Result result;
  std::vector<std::string> names;
  Failure failure;
};

// Decodes the banks one after another as one set, at palette limit 0.
BankRun decode_set(const std::vector<Bytes>& banks, PictureLimits limits = {}) {
  MemoryArchive no_archive(nullptr, 0);
  RecordingSink sink;
  Extraction x{no_archive, sink, limits};
  Result result = kOk;
  for (size_t i = 0; i < banks.size() && result == kOk; ++i) {
    const std::string prefix = "B" + std::to_string(i);
    result = dec_spritebank(x, prefix.c_str(), {banks[i].data(), banks[i].size()}, 0, 0);
  }
  return {result, sink.names(), x.failure};
}

TEST(PictureLimits, ABankDescribingTooManyPicturesIsRefusedWhole) {
  const Bytes bomb = builder::picture_bomb_bank();
  ASSERT_EQ(bomb.size(), builder::kSoldierBlockBytes);
  struct Case {
    const char* what;
    Bytes bank;
    PictureLimits limits;
    uint64_t pictures;  // refused when not 0
    size_t written;
  };
  const Case cases[] = {
      {"the bomb: some 42 million pictures", bomb, {}, bomb_pictures(bomb), 0},
      {"4096 pictures: at the limit, all written", builder::many_frames_bank(4096), {}, 0, 4096},
      {"4097 pictures: none written", builder::many_frames_bank(4097), {}, 4097, 0},
      {"the limit is the run's: 3 of at most 2", builder::many_frames_bank(3), {2, 100}, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BankRun run = decode_set({c.bank}, c.limits);
    EXPECT_EQ(run.names.size(), c.written);
    if (c.pictures == 0) {
      EXPECT_EQ(run.result, kOk);
      EXPECT_FALSE(run.failure.failed());
      EXPECT_FALSE(run.failure.refusal.refused);
      continue;
    }
    EXPECT_EQ(run.result, kReported);
    EXPECT_EQ(noted(run.failure), std::make_pair(kNotSupported, std::string("B0")));
    EXPECT_TRUE(run.failure.refusal.refused);
    EXPECT_FALSE(run.failure.refusal.whole_set);
    EXPECT_EQ(std::string(run.failure.refusal.bank), "B0");
    EXPECT_EQ(run.failure.refusal.pictures, c.pictures);
    EXPECT_EQ(run.failure.refusal.limit, c.limits.bank);
  }
}

TEST(PictureLimits, ASetStopsAtThePictureThatWouldPassItsLimit) {
  const Bytes two = builder::many_frames_bank(2);
  const BankRun run = decode_set({two, two, two}, {4096, 5});
  EXPECT_EQ(run.result, kReported);
  EXPECT_EQ(run.names, (std::vector<std::string>{"B0_00_001", "B0_00_002", "B1_00_001", "B1_00_002",
                                                 "B2_00_001"}));
  EXPECT_EQ(noted(run.failure), std::make_pair(kNotSupported, std::string("B2")));
  EXPECT_TRUE(run.failure.refusal.whole_set);
  EXPECT_EQ(std::string(run.failure.refusal.bank), "B2");
  EXPECT_EQ(run.failure.refusal.limit, 5u);
}

TEST(PictureLimits, TheGeneralSetCountsAcrossItsBanks) {
  // Banks 0 to 2 of two pictures each, at a set limit of 5: the third bank's
  // second picture is the sixth.
  builder::ArchiveBuilder archive;
  for (int bank = 0; bank <= 2; ++bank)
    archive.place(
        builder::general_entry(bank),
        builder::general_block(builder::many_frames_bank(2), 8, builder::kGeneralBlockBytes));
  testing::RecordingArchive bytes(archive.bytes());
  Directory dir;
  read_dirtable(bytes, dir.data(), kDirectoryEntries);
  RecordingSink sink;
  Extraction x{bytes, sink, {4096, 5}};
  EXPECT_EQ(dec_busyo_p(x, dir), kReported);
  EXPECT_EQ(sink.names().size(), 5u);
  EXPECT_EQ(sink.names().back(), "KV2002_00_001");
  EXPECT_EQ(noted(x.failure), std::make_pair(kNotSupported, std::string("KV2002")));
}

// The soldier set with bank 10100 of three pictures and the bomb at 10200.
builder::ArchiveBuilder bomb_archive() {
  builder::ArchiveBuilder archive;
  archive.place(builder::kFirstSoldierEntry, builder::soldier_block(builder::many_frames_bank(3)));
  archive.place(builder::kFirstSoldierEntry + 1, builder::picture_bomb_bank());
  return archive;
}

TEST(PictureLimits, TheInteractiveToolReportsTheBombAndEndsTheSet) {
  if (!testing::drive_mapping_available())
    GTEST_SKIP() << "cannot make a private mount namespace (unshare) to map the drive";
  testing::TempDir drive, out;
  bomb_archive().write(drive.file("DATA.0"));
  const auto r = testing::run_extract_tool("q\n7\nn\n", out.path(), drive.path());
  const std::string tail =
      "done > KV10100_00_001.BMP\ndone > KV10100_00_002.BMP\n"
      "done > KV10100_00_003.BMP\n" +
      testing::cp932("Error!  このファイルは非対応です。> KV10200\n");
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(
      testing::list_dir(out.path()),
      (std::vector<std::string>{"KV10100_00_001.BMP", "KV10100_00_002.BMP", "KV10100_00_003.BMP"}));
}

#ifdef ORVALIS_CLI_BIN
// The command-line tool on the sample with the bomb at soldier bank 10200 and
// general bank 181 replaced by one of 5000 pictures (the sample's general
// banks give 1 to 3 pictures each).
class CliLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    builder::ArchiveBuilder archive;
    builder::build_sample(archive);
    archive.place(builder::kFirstSoldierEntry + 1, builder::picture_bomb_bank());
    archive.place(
        builder::general_entry(181),
        builder::general_block(builder::many_frames_bank(5000), 8, builder::kGeneralBlockBytes));
    archive.write(work.file("DATA.0"));
  }
  testing::RunResult orvalis(std::vector<std::string> args) {
    args.insert(args.begin(), ORVALIS_CLI_BIN);
    args.push_back(work.file("DATA.0"));
    return testing::run(args, "", work.path());
  }
  testing::TempDir work;
};

constexpr const char* kBombSaid =
    "orvalis: soldiers: skipped: sprite bank KV10200 describes 42,105,600 pictures, more than the "
    "4,096 a bank may write (--max-pictures raises the limit)\n";
constexpr const char* kGeneralSaid =
    "orvalis: generals: skipped: sprite bank KV2181 describes 5,000 pictures, more than the "
    "4,096 a bank may write (--max-pictures raises the limit)\n";

TEST_F(CliLimits, ABankOverTheLimitFailsItsSetInEveryCommand) {
  const auto extract = orvalis({"extract", "-q", "--set", "soldiers,generals", "--out", "out"});
  EXPECT_EQ(extract.status, 1);
  EXPECT_EQ(extract.err, std::string(kBombSaid) + kGeneralSaid);
  EXPECT_FALSE(testing::file_exists(work.file("out/soldiers")));
  EXPECT_FALSE(testing::file_exists(work.file("out/generals")));

  const auto list = orvalis({"list", "--set", "soldiers"});
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(list.out, "");
  EXPECT_EQ(list.err, kBombSaid);

  const auto info = orvalis({"info"});
  EXPECT_EQ(info.status, 1);
  EXPECT_NE(
      info.out.find("  7 soldiers                      blocks inside DATA.0, too many pictures\n"
                    "      sprite bank KV10200 describes 42,105,600 pictures"),
      std::string::npos)
      << info.out;
}

TEST_F(CliLimits, OneOptionRaisesOrLowersBothLimits) {
  // Raised: general bank 181's 5000 pictures are listed.
  const auto raised = orvalis({"list", "--set", "generals", "--max-pictures", "5000"});
  EXPECT_EQ(raised.status, 0) << raised.err;
  size_t bank0 = 0;
  for (size_t at = raised.out.find("generals/KV2181_"); at != std::string::npos;
       at = raised.out.find("generals/KV2181_", at + 1))
    ++bank0;
  EXPECT_EQ(bank0, 5000u);
  // Lowered to 3 a bank, 48 a set: the set stops at its 49th picture.
  const auto lowered = orvalis({"extract", "-q", "--set", "generals", "--max-pictures", "3"});
  EXPECT_EQ(lowered.status, 1);
  EXPECT_EQ(lowered.err.find("orvalis: generals: skipped: the set would write more than its "
                             "limit of 48 pictures; stopped in sprite bank KV2"),
            0u)
      << lowered.err;
  EXPECT_FALSE(testing::file_exists(work.file("generals")));
}

#endif
}  // namespace
}  // namespace orvalis
