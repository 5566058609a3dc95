// The sprite-bank decoder over a fuzzed general block: bytes 4-7 hold the
// bank start, and the bank is decoded from there to the end of the input, at
// both palette limits the sets use and at the tools' picture limits. Every
// picture is checked by the sink, so a frame whose palette or pixels reach
// past the input is caught by AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "extract/sprite_bank.h"
#include "fuzz/fuzz_support.h"
#include "image/byte_view.h"
#include "image/pal0_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvalis;
  const ByteView block{data, size};
  if (!block.fits(4, 4)) return 0;
  const uint32_t start = block.be32(4);
  if (!block.fits(start, 0)) return 0;
  fuzz::CheckingSink checked;
  Pal0Sink sink(checked, fuzz::pal0_answer(data, size));
  MemoryArchive no_archive(nullptr, 0);
  // At the tools' own picture limits, so that a bank describing millions of
  // pictures is refused as they refuse it.
  Extraction x{no_archive, sink};
  for (int32_t limit : {0, -1}) {
    x.written = 0;
    dec_spritebank(x, "KV2000", block.from(start), limit, 0);
  }
  return 0;
}
