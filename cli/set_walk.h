#pragma once
// Every picture of the chosen sets of one or more sources decoded once, on
// the workers, for the commands that only read them (diff, verify): the sets
// of every source are one run of the set runner (extract/set_run.h). What
// becomes of a picture is the visitor's: it sees each picture on the worker
// that decoded it, numbered by its index in its step, and may end the step
// there, as extract ends a step at a picture it cannot write.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/source.h"
#include "cli/step_results.h"
#include "extract/thread_pool.h"

namespace orvalis::cli {

struct WalkSource {
  const Source* source;
  const Directory* dir;
  std::vector<const PictureSet*> sets;  // in menu order
  PictureLimits limits;
  bool pal0 = false;  // palette entry 0 of every picture as 01 01 01
};

// What became of one step of a source.
struct WalkedStep {
  // kOk, or what its extractor answered, with the failure it noted: the step
  // is skipped then, as extract skips it, and none of its pictures counts.
  StepResult result;
  // The first picture the visitor refused: it and those after it are none
  // of the step's. UINT64_MAX: none was.
  uint64_t refused = UINT64_MAX;
  bool holds(uint64_t index) const { return result.usable() && index < refused; }
};

// Picture `index` of step `step` (of the source's steps, in menu order; a
// step of `set`) of source `source`. kOk goes on; kReported refuses it,
// which ends the step there.
using WalkVisitor = std::function<Result(size_t source, size_t step, const PictureSet& set,
                                         uint64_t index, const Picture& picture)>;

// Walks every step of every source; steps[s] says what became of source s's.
// false with `why` when a source cannot be opened.
bool walk_sets(const std::vector<WalkSource>& sources, ThreadPool& workers,
               const WalkVisitor& visit, std::vector<std::vector<WalkedStep>>& steps,
               std::string& why);

// What a visitor makes of each picture, kept by source, step and index as
// the parts hand them over, side by side.
template <typename T>
class WalkedPictures {
 public:
  explicit WalkedPictures(const std::vector<WalkSource>& sources) : steps_(sources.size()) {
    for (size_t s = 0; s < sources.size(); ++s)
      for (const PictureSet* set : sources[s].sets)
        for (int i = 0; i < set->step_count; ++i) steps_[s].push_back(std::make_unique<Step>());
  }
  void put(size_t source, size_t step, uint64_t index, T value) {
    Step& at = *steps_[source][step];
    std::lock_guard<std::mutex> hold(at.lock);
    if (at.values.size() <= index) {
      at.values.resize(size_t(index) + 1);
      at.present.resize(size_t(index) + 1, 0);
    }
    at.values[size_t(index)] = std::move(value);
    at.present[size_t(index)] = 1;
  }
  // take(step, value) for every picture the walked steps of the source
  // hold, in menu order and by index; skip(step) for each step skipped.
  template <typename Take, typename Skip>
  void each(size_t source, const std::vector<WalkedStep>& walked, Take take, Skip skip) {
    for (size_t i = 0; i < walked.size(); ++i) {
      if (!walked[i].result.usable()) {
        skip(walked[i]);
        continue;
      }
      Step& at = *steps_[source][i];
      for (size_t k = 0; k < at.values.size() && walked[i].holds(k); ++k)
        if (at.present[k]) take(walked[i], at.values[k]);
    }
  }

 private:
  struct Step {
    std::mutex lock;
    std::vector<T> values;
    std::vector<char> present;
  };
  std::vector<std::vector<std::unique_ptr<Step>>> steps_;
};

}  // namespace orvalis::cli
