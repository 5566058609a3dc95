#pragma once
// Item block (entry 646): 25 records of 576 bytes, each 16 colour words, 32
// unused bytes and a 32 x 32 icon at 4 bits (rows of 16 bytes, left pixel high).
#include <vector>

#include "tools/builder/archive_builder.h"

namespace orvalis::builder {

constexpr size_t kItemBlockBytes = 14400;
constexpr size_t kItemRecordBytes = 576;
constexpr size_t kItemIconBytes = 512;
constexpr int kItemCount = 25;
constexpr int kItemEntry = 646;

// palette: 32 bytes; unused: 32 bytes; icon: 512 bytes.
Bytes item_record(const Bytes& palette, const Bytes& unused, const Bytes& icon);
// 25 records of 576 bytes, in order.
Bytes item_block(const std::vector<Bytes>& records);

// Every icon shows its number over a ramp, framed, each with a palette of its own.
Bytes sample_item_block();
void add_sample_items(ArchiveBuilder& archive);

}  // namespace orvalis::builder
