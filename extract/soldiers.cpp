// Soldier sprites: 12 sprite banks, one block of 52000 bytes each at the
// offset of its directory entry; the bank starts at byte 0 of the block.
// Banks are named by number (there is no bank 11200); pictures KV10100_01_001
// and so on. Only bank 10300 writes frames of every palette offset in its
// first palette block (limit -1); the others write palette offset 0 only.
#include <cstdio>
#include <iterator>

#include "extract/extractors.h"
#include "extract/sprite_bank.h"

namespace orvalis {

namespace {

constexpr size_t kBlockBytes = 52000;

struct SoldierBank {
  int number;  // names the files: "KV%05d"
  int entry;   // directory entry holding the block's offset
  int32_t limit;
};

constexpr SoldierBank kSoldierBanks[] = {
    {10100, 402, 0}, {10200, 403, 0}, {10300, 404, -1}, {10400, 405, 0},
    {10500, 406, 0}, {10600, 407, 0}, {10700, 408, 0},  {10800, 409, 0},
    {10900, 410, 0}, {11000, 411, 0}, {11100, 412, 0},  {11300, 413, 0},
};
static_assert(std::size(kSoldierBanks) == 12);

}  // namespace

Result dec_heisi_p(Extraction& x, const Directory& dir) {
  auto block = block_buffer(kBlockBytes);
  if (!block) return kNoMemory;
  for (const SoldierBank& bank : kSoldierBanks) {
    const uint32_t offset = dir[size_t(bank.entry)];
    if (read_block(x, offset, block.get(), kBlockBytes) != kOk) return kReadFailed;
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "KV%05d", bank.number);
    const ByteView view{block.get(), kBlockBytes};
    if (dec_spritebank(x, prefix, view, bank.limit, offset) != kOk) return kReported;
  }
  return kOk;
}

}  // namespace orvalis
