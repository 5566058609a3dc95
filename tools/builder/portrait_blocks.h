#pragma once
// Portrait block (entry 603): 256 colour words, 512 unused bytes, then 140
// portraits of 48 x 48 at one byte a pixel.
#include "tools/builder/archive_builder.h"

namespace orvalis::builder {

constexpr size_t kPortraitBlockBytes = 323584;
constexpr size_t kPortraitBytes = 48 * 48;
constexpr int kPortraitEntry = 603;

// palette: 512 bytes; unused: 512 bytes; portraits: 140 of 2304 bytes.
Bytes portrait_block(const Bytes& palette, const Bytes& unused,
                     const std::vector<Bytes>& portraits);

// Every portrait shows its number over a ramp, framed.
Bytes sample_portrait_block();
void add_sample_portraits(ArchiveBuilder& archive);

}  // namespace orvalis::builder
