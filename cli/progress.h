#pragma once
// Progress of an extraction. On a terminal: one line on standard error,
// rewritten as files are written ("512 files, 0.4 s (field)", at the end
// "1175 files, 0.9 s"); how many files a set holds is only known once it is
// decoded, so no total is shown. Otherwise:
// one line per file written, its path, in the order of the sets and their
// pictures whatever the number of jobs; the lines of a step come once it is
// finished, when it is known which of its files stay. Quiet: nothing.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace orvalis::cli {

class Progress {
 public:
  enum class Mode { kQuiet, kTerminal, kLines };
  // steps: how many extraction steps the run has; prefix goes before each
  // path in the per-file lines ("out/").
  Progress(Mode mode, size_t steps, std::string prefix);
  // Thread-safe. A file of the set has been written (under a temporary name).
  void wrote(const char* set);
  // Thread-safe. The step is finished; paths: the files it leaves, in order.
  void step_done(size_t step, std::vector<std::string> paths);
  void end();

 private:
  void show_locked(bool force);

  Mode mode_;
  std::string prefix_;
  std::mutex lock_;
  std::vector<std::vector<std::string>> lines_;  // by step, until its turn
  std::vector<char> done_;                       // by step
  size_t next_step_ = 0, written_ = 0;
  const char* set_ = "";
  std::chrono::steady_clock::time_point start_, shown_;
};

}  // namespace orvalis::cli
