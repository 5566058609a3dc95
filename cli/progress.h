#pragma once
// Progress of a run. On a terminal: one line on standard error, rewritten as
// files are done ("portraits: 57 of 140 files, 0.4 s"). Otherwise: one line per
// file written, its path, in the order of the plan whatever the number of jobs.
// Quiet: nothing.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "cli/plan.h"

namespace orvalis::cli {

class Progress {
 public:
  enum class Mode { kQuiet, kTerminal, kLines };
  // prefix goes before each path in the per-file lines ("out/").
  Progress(Mode mode, const Plan& plan, std::string prefix);
  static bool counted(const Plan& plan, size_t file);  // a file the run produces
  // Thread-safe.
  void finished(size_t file, bool written);
  void end();
  bool was_written(size_t file) const { return state_[file] == 1; }
  // Files written, by step of the plan.
  std::vector<size_t> written_per_step() const;

 private:
  void show_locked(bool force);

  Mode mode_;
  const Plan& plan_;
  std::string prefix_;
  std::mutex lock_;
  std::vector<uint8_t> state_;  // 0 to come, 1 written, 2 not written
  size_t next_line_ = 0, done_ = 0, total_ = 0;
  const char* set_ = "";
  std::chrono::steady_clock::time_point start_, shown_;
};

}  // namespace orvalis::cli
