/*
 * Checks how read_dirtable turns the little-endian 32-bit words at the start of an archive into a
 * Directory. The bytes come from ArchiveBuilder or from words() and are read through a
 * MemoryArchive. Non-zero words are packed into the entries in order, and zero words take up no
 * entry. Reading ends at 688 entries, at byte 40960 or at the end of the data, and entries not
 * reached hold kNoEntry.
 */
#include <gtest/gtest.h>

#include "extract/archive.h"
#include "tools/builder/archive_builder.h"

namespace orvalis {
namespace {

using builder::Bytes;

// Requires total_bytes to be at least four times the number of values, as the writes are not
// bounds-checked; bytes beyond the values stay zero.
Bytes words(const std::vector<uint32_t>& values, size_t total_bytes) {
  Bytes b(total_bytes, 0);
  for (size_t i = 0; i < values.size(); ++i)
    for (int k = 0; k < 4; ++k) b[4 * i + size_t(k)] = uint8_t(values[i] >> (8 * k));
  return b;
}

TEST(Directory, ZeroWordsAreSkippedAndEntriesCountedAsNonZeroWords) {
  builder::ArchiveBuilder a;
  a.zero_words_before(0, 3);
  a.zero_words_before(603, 5);
  a.point(0, 0x1111);
  a.point(602, 0x2222);
  a.point(603, 0x3333);
  a.point(687, 0x4444);
  const Bytes bytes = a.bytes();
  MemoryArchive archive(bytes.data(), bytes.size());
  Directory dir;
  EXPECT_EQ(read_dirtable(archive, dir.data(), kDirectoryEntries), 0);
  EXPECT_EQ(dir[0], 0x1111u);
  EXPECT_EQ(dir[602], 0x2222u);
  EXPECT_EQ(dir[603], 0x3333u);
  EXPECT_EQ(dir[687], 0x4444u);
}

TEST(Directory, StopsAfter688EntriesOrAtByte40960) {
  // 700 non-zero words: only the first 688 are taken, and reading stops there.
  std::vector<uint32_t> many(700);
  for (size_t i = 0; i < many.size(); ++i) many[i] = uint32_t(i + 1);
  const Bytes full = words(many, 40960 + 16);
  MemoryArchive archive(full.data(), full.size());
  Directory dir;
  read_dirtable(archive, dir.data(), kDirectoryEntries);
  EXPECT_EQ(dir[687], 688u);
  // 688 entries of four bytes make 2752, so not even the next word was consumed.
  EXPECT_EQ(archive.position(), 2752u);

  // A non-zero word at byte 40960 is beyond the directory.
  std::vector<uint32_t> sparse(10241, 0);
  // Word 10239 starts at byte 40956 and is the last one inside the limit.
  sparse[10239] = 0xAAAA;
  sparse[10240] = 0xBBBB;
  const Bytes b = words(sparse, 40964);
  MemoryArchive tail(b.data(), b.size());
  read_dirtable(tail, dir.data(), kDirectoryEntries);
  EXPECT_EQ(dir[0], 0xAAAAu);
  // dir still held 2 here from the read above, so this also shows that old entries are cleared.
  EXPECT_EQ(dir[1], kNoEntry);
}

TEST(Directory, AShortFileLeavesTheRestUnfilled) {
  for (size_t size : {size_t(0), size_t(3), size_t(10), size_t(400)}) {
    std::vector<uint32_t> values(100, 7);
    const Bytes b = words(values, 400);
    MemoryArchive archive(b.data(), size);
    Directory dir;
    read_dirtable(archive, dir.data(), kDirectoryEntries);
    // A partial word at the end is dropped: 3 bytes fill no entry and 10 bytes fill two.
    const size_t filled = size / 4;
    for (size_t i = 0; i < kDirectoryEntries; ++i)
      ASSERT_EQ(dir[i], i < filled ? 7u : kNoEntry) << size << " entry " << i;
  }
}

}  // namespace
}  // namespace orvalis
