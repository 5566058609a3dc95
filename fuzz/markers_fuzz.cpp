// The two marker scans over fuzzed windows: the title and backdrop scan
// (650000 bytes read 68608 bytes past entry 673, screen, KUNSHU and TITLE
// markers) and the field icon search (196608 bytes read 393216 bytes past
// entry 604, the field marker between 145920 and 168448). The input is the
// start of the title window, zeros after it; and the field window from byte
// 131072 on, zeros before and after it, so that small inputs reach both
// marker ranges. Pictures go to the checking sink.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "extract/extractors.h"
#include "fuzz/fuzz_support.h"
#include "image/pal0_sink.h"

namespace {

constexpr uint64_t kTitleSkip = 68608;
constexpr size_t kTitleWindow = 650000;
constexpr uint64_t kFieldSkip = 393216;
constexpr size_t kFieldWindow = 196608;
constexpr size_t kFieldInputAt = 131072;
// The scan may read past its window to finish a block that runs over its end.
constexpr size_t kBeyond = 80000;

// An archive whose bytes from `base` on are `window`; nothing before it.
class WindowArchive : public orvalis::Archive {
 public:
  WindowArchive(const std::vector<uint8_t>& window, uint64_t base) : window_(window), base_(base) {}
  size_t read_at(uint64_t offset, uint8_t* dest, size_t length) override {
    if (offset < base_ || offset - base_ >= window_.size()) return 0;
    const size_t at = size_t(offset - base_);
    const size_t got = std::min(length, window_.size() - at);
    std::memcpy(dest, window_.data() + at, got);
    return got;
  }

 private:
  const std::vector<uint8_t>& window_;
  uint64_t base_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvalis;
  fuzz::CheckingSink checked;
  Pal0Sink sink(checked, fuzz::pal0_answer(data, size));

  std::vector<uint8_t> title(kTitleWindow + kBeyond, 0);
  std::copy(data, data + std::min(size, title.size()), title.begin());
  WindowArchive title_archive(title, kTitleSkip);
  Extraction title_run{title_archive, sink};
  dec_back1_p(title_run, 0);

  std::vector<uint8_t> field(kFieldWindow, 0);
  std::copy(data, data + std::min(size, kFieldWindow - kFieldInputAt),
            field.begin() + long(kFieldInputAt));
  WindowArchive field_archive(field, kFieldSkip);
  Extraction field_run{field_archive, sink};
  dec_fldoj_p(field_run, 0);
  return 0;
}
