// The two marker scans over fuzzed windows: the title and backdrop scan
// (650000 bytes read 68608 bytes past entry 673, screen, KUNSHU and TITLE
// markers) and the field icon search (196608 bytes read 393216 bytes past
// entry 604, the field marker between 145920 and 168448). The input is the
// start of the title window, zeros after it; and the field window from byte
// 131072 on, zeros before and after it, so that small inputs reach both
// marker ranges. Pictures go to the checking sink.
#include <cstddef>
#include <cstdint>

#include "extract/extractors.h"
#include "extract/markers.h"
#include "fuzz/fuzz_support.h"
#include "image/pal0_sink.h"

namespace {

constexpr uint64_t kFieldInputAt = 131072;
// The scan may read past its window to finish a block that runs over its end.
constexpr uint64_t kBeyond = 80000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvalis;
  fuzz::CheckingSink checked;
  Pal0Sink sink(checked, fuzz::pal0_answer(data, size));

  constexpr uint64_t title_at = kTitleScanSkip;
  fuzz::PaddedArchive title_archive(title_at, title_at + kTitleScanBytes + kBeyond, title_at, data,
                                    size);
  Extraction title_run{title_archive, sink};
  dec_back1_p(title_run, 0);

  constexpr uint64_t field_at = kFieldBlockSkip;
  fuzz::PaddedArchive field_archive(field_at, field_at + kFieldBlockBytes, field_at + kFieldInputAt,
                                    data, size);
  Extraction field_run{field_archive, sink};
  dec_fldoj_p(field_run, 0);
  return 0;
}
