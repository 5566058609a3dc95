#include "cli/progress.h"

#include <cstdio>

#include "cli/messages.h"

namespace orvalis::cli {

Progress::Progress(Mode mode, size_t steps, std::string prefix)
    : mode_(mode), prefix_(std::move(prefix)), lines_(steps), done_(steps, 0) {
  start_ = shown_ = std::chrono::steady_clock::now();
}

void Progress::wrote(const char* set) {
  if (mode_ != Mode::kTerminal) return;
  std::lock_guard<std::mutex> hold(lock_);
  ++written_;
  set_ = set;
  show_locked(false);
}

void Progress::step_done(size_t step, std::vector<std::string> paths) {
  if (mode_ != Mode::kLines) return;
  std::lock_guard<std::mutex> hold(lock_);
  lines_[step] = std::move(paths);
  done_[step] = 1;
  // Each step's lines wait for those of the steps before it.
  for (; next_step_ < done_.size() && done_[next_step_] != 0; ++next_step_) {
    for (const std::string& path : lines_[next_step_]) say_line(prefix_ + path);
    lines_[next_step_].clear();
  }
}

void Progress::show_locked(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - shown_ < std::chrono::milliseconds(100)) return;
  shown_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  char text[160];
  if (set_[0] == '\0')
    std::snprintf(text, sizeof text, "%zu files, %.1f s", written_, seconds);
  else
    std::snprintf(text, sizeof text, "%zu files, %.1f s (%s)", written_, seconds, set_);
  say_progress(text);
}

void Progress::end() {
  if (mode_ != Mode::kTerminal) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (written_ == 0) return;
    set_ = "";
    show_locked(true);
  }
  end_progress();
}

}  // namespace orvalis::cli
