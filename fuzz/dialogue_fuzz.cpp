// The interactive dialogue over fuzzed standard input. Its console output
// goes to /dev/null. No drive holds a DATA.0 here, so every run that gets past
// the menu ends with the file-not-found report; the extraction itself is the
// archive target's business.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "console/dialogue.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // fmemopen refuses an empty buffer; an empty input is an empty stdin.
  std::FILE* in =
      size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::fopen("/dev/null", "rb");
  if (in == nullptr) return 0;
  const int status = orvalis::run_dialogue(in);
  std::fclose(in);
  // The dialogue ends with 0 or -1, nothing else.
  if (status != 0 && status != -1) __builtin_trap();
  return 0;
}
