/*
 * Builds one block from a single 256-colour palette, filler bytes and 140 portraits that all use
 * that palette. The sample numbers them from 000 to 139, in the order they are stored.
 */
#include "tools/builder/portrait_blocks.h"

#include <cstdio>

#include "tools/builder/art.h"

namespace orvalis::builder {

Bytes portrait_block(const Bytes& palette, const Bytes& unused,
                     const std::vector<Bytes>& portraits) {
  return join_parts(
      {{palette, 512},
       {unused, 512},
       {join_records(portraits, 140, kPortraitBytes, "portraits"), 140 * kPortraitBytes}},
      "portrait block");
}

Bytes sample_portrait_block() {
  std::vector<Bytes> portraits;
  for (int n = 0; n < 140; ++n) {
    Canvas c(48, 48);
    fill_ramp(c, 1, 254);
    c.frame(255);
    char label[8];
    std::snprintf(label, sizeof label, "%03d", n);
    c.rect(4, 14, 40, 20, 0);
    c.text(6, 16, label, 255, 3);
    // An F has no symmetry, so a mirrored or upside down portrait shows even where its digits look
    // alike.
    c.text(2, 2, "F", 255, 1);
    portraits.push_back(c.indexed8());
  }
  return portrait_block(ramp_palette(256, 0), Bytes(512, 0xEE), portraits);
}

void add_sample_portraits(ArchiveBuilder& archive) {
  archive.place(kPortraitEntry, sample_portrait_block());
}

}  // namespace orvalis::builder
