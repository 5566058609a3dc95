#pragma once
// Battle background records (entries 612 to 642, record n at entry 611 + n),
// 230432 bytes each: 16 colour words and a 512 x 256 picture at 4 bits,
// 256 colour words and a 512 x 256 picture at 8 bits, 256 colour words and a
// 512 x 64 strip at 8 bits stored as 8 x 8 tiles.
#include <vector>

#include "tools/builder/archive_builder.h"

namespace orvalis::builder {

constexpr size_t kBattleRecordBytes = 230432;
constexpr int kBattleRecords = 31;
constexpr int kBattleFirstEntry = 612;

struct BattleParts {
  Bytes palette4;       // 32 bytes
  Bytes picture4;       // 65536 bytes, rows of 256
  Bytes palette8;       // 512 bytes
  Bytes picture8;       // 131072 bytes, rows of 512
  Bytes strip_palette;  // 512 bytes
  Bytes strip;          // 32768 bytes: the plain 512 x 64 raster, tiled here
};
Bytes battle_record(const BattleParts& parts);

// A 512 x 64 raster of one byte a pixel as stored: 8 bands of 64 tiles of
// 8 x 8, each tile's rows together.
Bytes tile_strip(const Bytes& raster);

// Places record n (1, 2, ...) at entry 611 + n. A short last record makes a
// truncated archive, as nothing is placed after it.
void add_battle_records(ArchiveBuilder& archive, const std::vector<Bytes>& records);

// Record n: each picture shows FLDnnn_s over a ramp, framed; the strip shows
// its name across tile seams in large letters and diagonals, so a wrong
// de-tiling scrambles it. Records other than 3 and 10 hold zeros where the
// 4-bit picture would be.
Bytes sample_battle_record(int n);
void add_sample_battle(ArchiveBuilder& archive);

}  // namespace orvalis::builder
