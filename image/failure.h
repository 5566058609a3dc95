#pragma once
// What went wrong in one extraction step, kept for the front end that asked:
// the decoding code prints nothing, it notes the failure here and stops, and
// the front end says it in its own words. The dialogue passes code and tag to
// errormes, which prints the Shift_JIS message; the command-line tool words
// the same record in English.
#include <cstdint>

#include "image/result.h"

namespace orvalis {

// Why the picture limits refused a sprite bank or a set (-202, tagged with
// the bank's name prefix): for a front end that says so in its own words.
struct LimitRefusal {
  bool refused = false;
  bool whole_set = false;  // the set limit; otherwise the bank's own
  char bank[16] = {};      // the bank's name prefix, "KV10100"
  uint64_t pictures = 0;   // how many the bank describes (bank limit)
  uint32_t limit = 0;
};

struct Failure {
  // kOk: nothing failed. kReported (-1): the sink refused a picture and has
  // said why itself, so there is nothing more to say. Below -1: a named
  // failure (-202 content not as expected, -501 bad argument, -503 no memory,
  // -601 a block came short, -602 a picture not written).
  Result code = kOk;

  // What the dialogue names after the message, NUL-terminated: the operation
  // that failed ("bmp_out", "cutimage", "dec_ss_pal"), the item whose content
  // is not as expected ("RE_OPEN", "FIELD"), or, for a short read or no
  // memory for the step's own buffer, the extractor ("dec_ssface_p"). Longer
  // tags are cut to fit.
  char tag[48] = {};

  // -601 only: the block that came short, as an archive offset and the bytes
  // the extractor needed from there (so the archive must hold at least
  // block_at + block_size bytes), and how many arrived. All 0 otherwise.
  uint64_t block_at = 0;
  uint64_t block_size = 0;
  uint64_t block_got = 0;

  // -202 from a picture limit only: what it refused; refused is false otherwise.
  LimitRefusal refusal;

  bool failed() const { return code != kOk; }

  // Notes a failure unless one is noted already (a step stops at its first
  // failure, so the first is the one to say); a null tag is left empty for
  // the step to fill in. Answers -1, what the failing function then answers.
  Result record(Result failure_code, const char* failure_tag);

  // Notes that the block [at, at + size) came short with `got` bytes; the
  // tag is left for the step to fill in with the extractor's name. Answers
  // -601, what the extractor then answers.
  Result short_read(uint64_t at, uint64_t size, uint64_t got);
};

}  // namespace orvalis
