// The catalogue's streams keep their last blocks: every read gives the
// archive's bytes, whether it comes from a block kept or from the archive,
// and a block kept is read from the archive once. Not in the Windows build,
// which has no inject.
#ifdef ORVALIS_CLI_BIN
#include <gtest/gtest.h>

#include <vector>

#include "inject/recent_reads.h"

namespace orvalis {
namespace {

// The archive, counting the bytes asked of it.
class CountingArchive : public MemoryArchive {
 public:
  using MemoryArchive::MemoryArchive;
  size_t read_at(uint64_t offset, uint8_t* dest, size_t length) override {
    asked += length;
    return MemoryArchive::read_at(offset, dest, length);
  }
  uint64_t asked = 0;
};

struct Read {
  uint64_t offset;
  size_t length;
  uint64_t asked;  // of the archive by this read
};

TEST(RecentReads, GivesTheArchivesBytesAndReadsAKeptBlockOnce) {
  std::vector<uint8_t> bytes(4 << 20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 509);
  CountingArchive archive(bytes.data(), bytes.size());
  inject::RecentReads stream(archive);
  constexpr size_t kBlock = 256 << 10;
  const std::vector<Read> reads = {
      {100000, kBlock, kBlock},              // an event record, kept
      {100000 + 4000, 9000, 0},              // a picture's bytes inside it
      {100000 + kBlock - 10, 10, 0},         // its last bytes
      {100000 + kBlock - 10, 11, 11},        // one past it: from the archive
      {50, 16, 16},                          // a header: not kept
      {50, 16, 16},                          //   and read again
      {1 << 20, kBlock, kBlock},             // two more blocks, kept
      {(1 << 20) + kBlock, kBlock, kBlock},  //
      {100000, 64, 0},                       // the first still kept (two slots took the others)
      {2600000, 700 << 10, 700 << 10},       // larger than a block kept: passed through
      {2600000, 100, 100},                   //
      {bytes.size() - 5000, 8000, 8000},     // past the end: what there is, kept
      {bytes.size() - 100, 100, 0},          //
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(std::to_string(r.offset) + " +" + std::to_string(r.length));
    std::vector<uint8_t> got(r.length, 0xEE);
    const uint64_t before = archive.asked;
    const size_t n = stream.read_at(r.offset, got.data(), r.length);
    const size_t there = size_t(std::min<uint64_t>(r.length, bytes.size() - r.offset));
    ASSERT_EQ(n, there);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + long(n), bytes.begin() + long(r.offset)));
    EXPECT_EQ(archive.asked - before, r.asked);
  }
}

}  // namespace
}  // namespace orvalis
#endif
