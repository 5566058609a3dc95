/*
 * Reads one archive through a single BlockWindow at a run of offsets and compares status and bytes
 * with a fresh read_block at the same place.
 */
#include "extract/block_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/recording_archive.h"
#include "tests/support/recording_sink.h"

namespace orvalis {
namespace {

using testing::RecordingArchive;
using testing::RecordingSink;

// Blocks a window's slide apart and farther, backwards, and one the archive
// ends inside: each comes as read_block reads it alone.
TEST(BlockWindow, GivesWhatReadBlockGives) {
  std::vector<uint8_t> bytes(2000000);
  // The i / 251 term breaks the 256-byte period of i * 7: bytes 0 and 256 are 0 and 1, so a slide
  // off by 256 shows.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 251);
  const uint64_t offsets[] = {0,      100,    2048,   70000,  69999,   500000,  1000000,
                              999999, 300000, 310001, 400000, 1700000, 1699999, 1700001};
  RecordingArchive archive(bytes);
  BlockWindow window(archive, 300000);
  std::vector<uint8_t> want(300000);
  for (uint64_t offset : offsets) {
    MemoryArchive alone(bytes.data(), bytes.size());
    RecordingSink no_pictures;
    Extraction x{alone, no_pictures};
    ByteView view{};
    ASSERT_EQ(window.block(offset, view), read_block(x, offset, want.data(), want.size()))
        << offset;
    // 1700000 + 300000 is exactly the end and still gives a full view; 1700001 leaves 299999
    // bytes, so the view is null.
    if (offset + 300000 > bytes.size()) {
      EXPECT_EQ(view.data, nullptr);
      EXPECT_EQ(window.held_from(offset), x.failure.block_got) << "the bytes that arrived";
      continue;
    }
    ASSERT_EQ(view.size, 300000u);
    EXPECT_EQ(0, std::memcmp(view.data, want.data(), want.size())) << offset;
  }
}

}  // namespace
}  // namespace orvalis
