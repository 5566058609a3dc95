#pragma once
// Progress of an extraction. On a terminal: one line on standard error,
// rewritten as files are written. It counts the files that stay: a step that
// is skipped or cut short takes back the files it removes. How many files a
// set holds is known only once it is decoded, so the line shows a total and
// an estimate of the time left once every set is ("412 of 1,201 files,
// 0.3 s, about 0.4 s left (field)"), and only a count before ("412 files,
// 0.3 s (field)"); at the end "1,175 files, 0.9 s". Otherwise: one line per
// file written, its path, in the order of the sets and their pictures
// whatever the number of jobs; the lines of a step come once it is finished,
// when it is known which of its files stay. Quiet: nothing.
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
  // Thread-safe. A file of the step has been written (perhaps under a
  // temporary name).
  void wrote(size_t step, const char* set);
  // Thread-safe. Every set is decoded; `total` files are to stay once their
  // writers are done.
  void decoded(size_t total);
  // Thread-safe. The step is finished; paths: the files it leaves, in order;
  // said: what it has to say on standard error. Both come out in the order of
  // the steps, whatever the order they finish in: the lines of a step wait
  // for those of the steps before it.
  void step_done(size_t step, std::vector<std::string> paths, std::vector<std::string> said = {});
  void end();

  // The line a terminal shows, from the counts and the seconds since the start.
  static std::string line(size_t written, size_t total, double seconds, const char* set);

 private:
  void show_locked(bool force);

  Mode mode_;
  std::string prefix_;
  std::mutex lock_;
  std::vector<std::vector<std::string>> lines_;  // by step, until its turn
  std::vector<std::vector<std::string>> said_;   // by step, until its turn
  std::vector<char> done_;                       // by step
  std::vector<size_t> step_written_;             // by step, files written so far
  size_t next_step_ = 0, written_ = 0;
  size_t total_ = 0;  // 0 until every set is decoded
  const char* set_ = "";
  std::chrono::steady_clock::time_point start_, shown_;
};

}  // namespace orvalis::cli
