#include "cli/progress.h"

#include <cstdio>

#include "cli/messages.h"

namespace orvalis::cli {

Progress::Progress(Mode mode, const Plan& plan, std::string prefix)
    : mode_(mode), plan_(plan), prefix_(std::move(prefix)), state_(plan.files.size(), 0) {
  for (size_t i = 0; i < plan.files.size(); ++i) total_ += counted(plan, i) ? 1 : 0;
  start_ = shown_ = std::chrono::steady_clock::now();
}

bool Progress::counted(const Plan& plan, size_t file) {
  const PlannedFile& f = plan.files[file];
  return plan.steps[f.step].usable() && !f.superseded;
}

std::vector<size_t> Progress::written_per_step() const {
  std::vector<size_t> written(plan_.steps.size(), 0);
  for (size_t i = 0; i < state_.size(); ++i)
    if (state_[i] == 1) ++written[plan_.files[i].step];
  return written;
}

void Progress::finished(size_t file, bool written) {
  std::lock_guard<std::mutex> hold(lock_);
  state_[file] = written ? 1 : 2;
  ++done_;
  if (mode_ == Mode::kQuiet) return;
  set_ = plan_.steps[plan_.files[file].step].set->name;
  if (mode_ == Mode::kTerminal) {
    show_locked(done_ == total_);
    return;
  }
  // Lines go out in plan order: each waits for the files before it.
  while (next_line_ < state_.size()) {
    if (!counted(plan_, next_line_)) {
      ++next_line_;
      continue;
    }
    if (state_[next_line_] == 0) break;
    if (state_[next_line_] == 1) say_line(prefix_ + plan_.files[next_line_].path);
    ++next_line_;
  }
}

void Progress::show_locked(bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - shown_ < std::chrono::milliseconds(100)) return;
  shown_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  char text[160];
  std::snprintf(text, sizeof text, "%s: %zu of %zu files, %.1f s", set_, done_, total_, seconds);
  say_progress(text);
}

void Progress::end() {
  if (mode_ == Mode::kTerminal) end_progress();
}

}  // namespace orvalis::cli
