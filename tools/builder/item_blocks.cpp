/*
 * Packs a palette, filler bytes and a 4-bit icon into each item record and joins the records into
 * one block for a single archive entry.
 */
#include "tools/builder/item_blocks.h"

#include <cstdio>

#include "tools/builder/art.h"

namespace orvalis::builder {

Bytes item_record(const Bytes& palette, const Bytes& unused, const Bytes& icon) {
  return join_parts({{palette, 32}, {unused, 32}, {icon, kItemIconBytes}}, "item record");
}

Bytes item_block(const std::vector<Bytes>& records) {
  return join_records(records, size_t(kItemCount), kItemRecordBytes, "item block");
}

Bytes sample_item_block() {
  std::vector<Bytes> records;
  for (int k = 1; k <= kItemCount; ++k) {
    Canvas c(32, 32);
    fill_ramp(c, 1, 14);
    c.frame(15);
    char label[4];
    std::snprintf(label, sizeof label, "%02d", k);
    c.rect(4, 8, 25, 16, 0);
    c.text(6, 9, label, 15, 3);
    // An odd column in the corner shows swapped nibbles.
    c.rect(2, 2, 1, 3, 15);
    // The filler is not zero, so it shows when misread: an icon taken 32 bytes too early starts
    // with two rows of index 14.
    records.push_back(item_record(ramp_palette(16, k), Bytes(32, 0xEE), c.packed4()));
  }
  return item_block(records);
}

void add_sample_items(ArchiveBuilder& archive) {
  archive.place(kItemEntry, sample_item_block());
}

}  // namespace orvalis::builder
