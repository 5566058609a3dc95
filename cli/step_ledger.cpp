#include "cli/step_ledger.h"

#include <algorithm>

namespace orvalis::cli {

size_t StepLedger::add(const PlannedFile& planned) {
  std::lock_guard<std::mutex> hold(lock);
  files.emplace_back();
  files.back().planned = planned;
  return files.size() - 1;
}

void StepLedger::fail(size_t index, std::string error) {
  std::lock_guard<std::mutex> hold(lock);
  FileEntry& e = files[index];
  drop_staged(e.staged);
  e.status = FileStatus::kFailed;
  e.error = std::move(error);
  first_failure = std::min(first_failure, index);
  stop = true;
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
