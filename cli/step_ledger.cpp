/*
 * Keeps the state of each picture of a step while decoders and writers work on it from several
 * threads. Each method takes the lock itself, so none may be called with it already held.
 */
#include "cli/step_ledger.h"

#include <algorithm>

namespace orvalis::cli {

size_t StepLedger::add(size_t index, const PlannedFile& planned) {
  std::lock_guard<std::mutex> hold(lock);
  // Indices may arrive out of order; entries skipped over stay kNone until their own picture
  // comes.
  if (files.size() <= index) files.resize(index + 1);
  files[index].planned = planned;
  files[index].status = FileStatus::kQueued;
  return index;
}

void StepLedger::fail(size_t index, std::string error) {
  std::lock_guard<std::mutex> hold(lock);
  FileEntry& e = files[index];
  drop_staged(e.staged);
  e.status = FileStatus::kFailed;
  e.error = std::move(error);
  // Failures may come in any order: 7 and then 3 leaves 3, the first in set order.
  first_failure = std::min(first_failure, index);
  if (index < stop_after) stop_after = index;
}

void StepLedger::drop(size_t index) {
  std::lock_guard<std::mutex> hold(lock);
  files[index].status = FileStatus::kDropped;
}

void StepLedger::begin_job() {
  std::lock_guard<std::mutex> hold(lock);
  ++pending;
}

bool StepLedger::end_job() {
  std::lock_guard<std::mutex> hold(lock);
  // The count starts at 1 for the decoders, so finished writers cannot bring it to 0 before the
  // decoders end their own share. Just one caller is answered true.
  return --pending == 0;
}

std::vector<std::string> StepLedger::named_paths() {
  std::lock_guard<std::mutex> hold(lock);
  std::vector<std::string> paths;
  for (const FileEntry& e : files)
    if (e.status == FileStatus::kNamed) paths.push_back(e.planned.file.path);
  return paths;
}

}  // namespace orvalis::cli
