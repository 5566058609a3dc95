// Every picture set over a fuzzed DATA.0 held in memory: the directory is
// loaded from the input as the dialogue loads it, then every set of the menu
// runs in menu order, each picture checked by the sink. Any input is a valid
// DATA.0 for the real tools, so a finding can be replayed with them.
#include <cstddef>
#include <cstdint>

#include "extract/picture_sets.h"
#include "fuzz/fuzz_support.h"
#include "image/pal0_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvalis;
  MemoryArchive archive(data, size);
  Directory dir;
  read_dirtable(archive, dir.data(), kDirectoryEntries);
  fuzz::CheckingSink checked;
  Pal0Sink sink(checked, fuzz::pal0_answer(data, size));
  Extraction x{archive, sink};
  for (const PictureSet* set = picture_sets_begin(); set != picture_sets_end(); ++set)
    run_set(x, dir, *set);
  return 0;
}
