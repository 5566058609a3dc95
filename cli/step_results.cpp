/*
 * Connects a source to the set runner and turns the steps' answers into messages. run_source
 * prepares the run; afterwards set_usable and report_skipped read the step results, which
 * add_failed_steps can also build from bare failures.
 */
#include "cli/step_results.h"

#include <algorithm>
#include <cstring>

#include "io/files.h"

namespace orvalis::cli {

void add_failed_steps(const PictureSet& set, const std::vector<Failure>& failures,
                      std::vector<StepResult>& steps) {
  for (const Failure& failure : failures) {
    StepResult step{&set, 0, failure.code < kReported ? failure.code : kReported, failure};
    // The step stays 0, the set's first, when no tag matches.
    for (int i = 0; i < set.step_count; ++i)
      if (std::strcmp(set.steps[i].tag, failure.tag) == 0) step.step = i;
    steps.push_back(step);
  }
}

bool set_usable(const std::vector<StepResult>& steps, const PictureSet& set) {
  // A set with no step in the list is not usable, rather than usable for lack of failures.
  bool seen = false;
  for (const StepResult& step : steps) {
    if (step.set != &set) continue;
    seen = true;
    if (!step.usable()) return false;
  }
  return seen;
}

RunSource run_source(const Source& source, const Directory& dir,
                     const std::vector<const PictureSet*>& sets, const OutputOptions& options) {
  RunSource from;
  // The source is captured by reference and the directory kept by pointer, so both must outlive
  // the returned value.
  from.open = [&source] { return source.open_stream(); };
  from.dir = &dir;
  from.sets = sets;
  from.limits = options.limits;
  from.pal0 = options.pal0;
  return from;
}

ArchiveBytes archive_bytes(const Source& source) {
  ArchiveBytes a;
  a.size = a.held = source.size;
  if (source.kind != SourceKind::kImage) return a;
  a.image = true;
  io::EntryInfo info;
  if (!io::entry_at(source.path, true, info) || info.kind != io::EntryKind::kRegular)
    return a;  // a device: its size is not the file's
  const uint64_t image = info.size;
  a.held = 0;
  for (const IsoExtent& e : source.extents) {
    // An extent at sector 100 starts at byte 204800; an image of 205800 bytes holds 1000 bytes of
    // it. One that starts at or past the end adds 0, and testing that first keeps the unsigned
    // subtraction from wrapping.
    const uint64_t from = uint64_t(e.lsn) * 2048;
    a.held += from >= image ? 0 : std::min<uint64_t>(e.bytes, image - from);
  }
  return a;
}

bool report_skipped(const std::vector<StepResult>& steps, const Source& source) {
  bool any = false;
  // Worked out once, before the loop, as it may have to look up the image file's size.
  const ArchiveBytes archive = archive_bytes(source);
  for (const StepResult& step : steps) {
    if (step.usable()) continue;
    any = true;
    Failure failure = step.failure;
    if (failure.code >= kReported) failure.code = step.result;  // nothing noted: only the answer
    say_error(std::string(step.set->name) +
              ": skipped: " + describe_step(failure, *step.set, step.step, archive));
  }
  return any;
}

}  // namespace orvalis::cli
