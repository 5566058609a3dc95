/*
 * Keeps the counts behind the terminal's progress line and lets finished steps speak in step
 * order. wrote, decoded and step_done share one lock, and show_locked must be called with it held.
 * wrote counts a file both overall and under its step, so that step_done can later take back those
 * the step removed. end draws the closing count.
 */
#include "cli/progress.h"

#include <cstdio>

#include "cli/messages.h"  // with_commas

namespace orvalis::cli {

// One slot per step is made here and never added, so a step index must stay below `steps`.
Progress::Progress(Mode mode, size_t steps, std::string prefix)
    : mode_(mode),
      prefix_(std::move(prefix)),
      lines_(steps),
      said_(steps),
      done_(steps, 0),
      step_written_(steps, 0) {
  start_ = shown_ = std::chrono::steady_clock::now();
}

// The pointer `set` is kept and read by later redraws, so its text must outlive them.
void Progress::wrote(size_t step, const char* set) {
  if (mode_ != Mode::kTerminal) return;
  std::lock_guard<std::mutex> hold(lock_);
  ++written_;
  ++step_written_[step];
  set_ = set;
  show_locked(false);
}

void Progress::decoded(size_t total) {
  if (mode_ != Mode::kTerminal) return;
  std::lock_guard<std::mutex> hold(lock_);
  total_ = total;
  show_locked(true);
}

void Progress::step_done(size_t step, std::vector<std::string> paths,
                         std::vector<std::string> said) {
  std::lock_guard<std::mutex> hold(lock_);
  if (mode_ == Mode::kTerminal) {
    // The files the step removed (skipped, or cut short by a failure) no
    // longer count.
    const size_t gone = step_written_[step] > paths.size() ? step_written_[step] - paths.size() : 0;
    // With 10 files counted and 8 paths left, both counts drop by 2 and the line is redrawn at
    // once.
    written_ -= gone;
    step_written_[step] -= gone;
    show_locked(gone != 0);
  }
  // Moved only after the count above has used paths.size().
  if (mode_ == Mode::kLines) lines_[step] = std::move(paths);
  said_[step] = std::move(said);
  // If step 1 ends first, the loop stops at step 0; once step 0 ends, it says both.
  done_[step] = 1;
  // Each step's lines wait for those of the steps before it.
  for (; next_step_ < done_.size() && done_[next_step_] != 0; ++next_step_) {
    for (const std::string& text : said_[next_step_]) say_error(text);
    for (const std::string& path : lines_[next_step_]) say_line(prefix_ + path);
    said_[next_step_].clear();
    lines_[next_step_].clear();
  }
}

// 300 of 1,200 files after 2 s leave 2 * 900 / 300, about 6.0 s.
std::string Progress::line(size_t written, size_t total, double seconds, const char* set) {
  std::string text = with_commas(written);
  if (total != 0) text += " of " + with_commas(total);
  char time[64];
  std::snprintf(time, sizeof time, " files, %.1f s", seconds);
  text += time;
  // These bounds prevent a division by zero and an unsigned difference that wraps.
  if (total != 0 && written > 0 && written < total) {
    // At the pace so far; the writers are all that is left.
    std::snprintf(time, sizeof time, ", about %.1f s left",
                  seconds * double(total - written) / double(written));
    text += time;
  }
  if (set[0] != '\0') text += std::string(" (") + set + ")";
  return text;
}

void Progress::show_locked(bool force) {
  const auto now = std::chrono::steady_clock::now();
  // A redraw dropped here loses nothing: the counts are already updated and the next one shows
  // them.
  if (!force && now - shown_ < std::chrono::milliseconds(100)) return;
  shown_ = now;
  say_progress(line(written_, total_, std::chrono::duration<double>(now - start_).count(), set_));
}

void Progress::end() {
  if (mode_ != Mode::kTerminal) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (written_ == 0) return;
    set_ = "";
    total_ = 0;
    show_locked(true);
  }
  end_progress();
}

}  // namespace orvalis::cli
