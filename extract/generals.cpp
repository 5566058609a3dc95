// General sprites: general banks 0 to 181, of which 107 are decoded (125 is
// no bank at all; the numbers not in the table below are passed over, and
// their blocks are not read). Each decoded bank is one block of 300000 bytes
// at the offset of its directory entry (the blocks overlap, and are read
// through one window):
//   0   u32  (unused)
//   4   u32  bank start: big-endian offset of the sprite bank in the block
//   bank start on: the sprite bank
// Pictures KV2006_00_012 and so on: "KV2%03d" and the bank number.
#include <cstdio>

#include "extract/block_window.h"
#include "extract/extractors.h"
#include "extract/sprite_bank.h"
#include "image/byte_view.h"

namespace orvalis {

namespace {

constexpr size_t kBlockBytes = 300000;

// Directory entries: bank n of a run is read from entry first_entry + (n - first).
struct EntryRun {
  int first, last, first_entry;
};
constexpr EntryRun kEntryRuns[] = {
    {0, 124, 414},
    {126, 179, 539},
    {180, 181, 680},
};

// The decoded banks, in rising order, with their palette limit.
struct BankRun {
  int first, last;
  int32_t limit;
};
constexpr BankRun kDecodedBanks[] = {
    {0, 5, 0},      {6, 6, -1},     {7, 11, 0},     {12, 12, -1},   {13, 14, 0},    {15, 15, -1},
    {16, 40, 0},    {41, 41, -1},   {42, 44, 0},    {49, 49, -1},   {52, 55, 0},    {62, 63, 0},
    {66, 67, 0},    {74, 74, 0},    {76, 77, 0},    {79, 83, 0},    {87, 94, 0},    {96, 109, 0},
    {111, 115, 0},  {117, 119, 0},  {120, 121, -1}, {122, 122, 0},  {124, 124, 0},  {126, 126, -1},
    {127, 127, 0},  {140, 141, -1}, {157, 157, -1}, {161, 161, -1}, {167, 167, -1}, {169, 169, -1},
    {179, 181, -1},
};

constexpr int entry_of(int bank) {
  for (const EntryRun& run : kEntryRuns)
    if (bank >= run.first && bank <= run.last) return run.first_entry + (bank - run.first);
  return -1;
}

constexpr bool every_bank_has_an_entry() {
  for (const BankRun& run : kDecodedBanks)
    for (int n = run.first; n <= run.last; ++n)
      if (entry_of(n) < 0 || entry_of(n) >= int(kDirectoryEntries)) return false;
  return true;
}
static_assert(every_bank_has_an_entry());

}  // namespace

Result dec_busyo_p(Extraction& x, const Directory& dir) {
  // The blocks overlap: the banks are small and follow each other closely.
  BlockWindow window(x.archive, kBlockBytes);
  if (!window.ok()) return kNoMemory;
  for (const BankRun& run : kDecodedBanks) {
    for (int n = run.first; n <= run.last; ++n) {
      const uint32_t offset = dir[size_t(entry_of(n))];
      ByteView view{};
      if (const Result r = window.block(offset, view); r != kOk)
        return r == kReadFailed
                   ? x.failure.short_read(offset, kBlockBytes, window.held_from(offset))
                   : r;
      const uint32_t start = view.be32(4);
      if (!view.fits(start, 0)) continue;  // the bank would start past the block
      char prefix[16];
      std::snprintf(prefix, sizeof prefix, "KV2%03d", n);
      const StructureSpan place{uint64_t(offset) + 4, 4, StructureRole::kBankPlace};
      if (dec_spritebank(x, prefix, view.from(start), run.limit, uint64_t(offset) + start,
                         &place) != kOk)
        return kReported;
    }
  }
  return kOk;
}

}  // namespace orvalis
