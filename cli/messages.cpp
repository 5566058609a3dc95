#include "cli/messages.h"

#include <cstdio>
#include <mutex>

namespace orvalis::cli {

namespace {

std::mutex output_lock;
bool progress_showing = false;  // under output_lock

void clear_progress_locked() {
  if (!progress_showing) return;
  std::fputs("\r\033[K", stderr);
  progress_showing = false;
}

}  // namespace

void say_error(const std::string& text) {
  std::lock_guard<std::mutex> lock(output_lock);
  clear_progress_locked();
  std::fprintf(stderr, "orvalis: %s\n", text.c_str());
  std::fflush(stderr);
}

void say_line(const std::string& text) {
  std::lock_guard<std::mutex> lock(output_lock);
  clear_progress_locked();
  std::fprintf(stderr, "%s\n", text.c_str());
}

void say_progress(const std::string& text) {
  std::lock_guard<std::mutex> lock(output_lock);
  std::fprintf(stderr, "\r%s\033[K", text.c_str());
  std::fflush(stderr);
  progress_showing = true;
}

void end_progress() {
  std::lock_guard<std::mutex> lock(output_lock);
  if (!progress_showing) return;
  std::fputs("\n", stderr);
  std::fflush(stderr);
  progress_showing = false;
}

std::string describe(Result code, const std::string& tag) {
  const std::string in = tag.empty() ? "" : " (" + tag + ")";
  switch (code) {
    case kReadFailed:
      return "DATA.0 ends inside the blocks" + (tag.empty() ? "" : " that " + tag + " reads") +
             " (a truncated copy, or not the game's archive)";
    case kNotSupported:
      return "its markers were not found" + in + ": not the content this set expects";
    case kFileNotFound:
      return (tag.empty() ? std::string("file") : tag) + ": not found";
    case kBadArgument:
      return "a picture's stored data is invalid" + in;
    case kNoMemory:
      return "out of memory" + in;
    case kWriteFailed:
      return "a file could not be written" + in;
    default:
      return "failed with code " + std::to_string(code) + in;
  }
}

std::string describe(const Failure& failure) {
  const LimitRefusal& limit = failure.refusal;
  if (!limit.refused) return describe(failure.code, failure.tag);
  const std::string raise = " (--max-pictures raises the limit)";
  if (limit.whole_set)
    return "the set would write more than its limit of " + std::to_string(limit.limit) +
           " pictures; stopped in sprite bank " + limit.bank + raise;
  return "sprite bank " + std::string(limit.bank) + " describes " + std::to_string(limit.pictures) +
         " pictures, more than the " + std::to_string(limit.limit) + " a bank may write" + raise;
}

}  // namespace orvalis::cli
