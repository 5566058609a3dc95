#pragma once
// What became of each picture of one extraction step in an extract run:
// queued, written under its name, waiting under a temporary name to replace
// an older file, failed or dropped. The decoders add the pictures by their
// index in set order (a step decoded in parts has one decoder a part);
// writers and the step's end move them on. Every member is guarded by `lock`
// (but the atomic ones, which decoders read and set without it); where a
// path's claim is needed as well, its lock is taken first.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "cli/atomic_file.h"
#include "cli/messages.h"
#include "cli/planned_file.h"

namespace orvalis::cli {

enum class FileStatus {
  kNone,     // no picture here: the part of the step it lies in stopped before it
  kQueued,   // decoded, not yet written
  kNamed,    // written under its name
  kWaiting,  // written under a temporary name, to replace an older file
  kFailed,   // not written; `error` says why
  kDropped,  // removed, superseded, or never written after a failure
};

struct FileEntry {
  PlannedFile planned;
  FileStatus status = FileStatus::kNone;
  StagedFile staged;  // kWaiting
  std::string error;  // kFailed: said when it is its step's first failure
};

struct StepLedger {
  const PictureSet* set = nullptr;
  int step = 0;
  std::mutex lock;              // guards what follows
  std::deque<FileEntry> files;  // by picture
  size_t first_failure = SIZE_MAX;
  int pending = 1;  // jobs in flight, and the decoders while they run
  // A picture failed: the extractor is told to stop at any picture after it.
  std::atomic<size_t> stop_after{SIZE_MAX};
  std::atomic<bool> unopened{false};  // no stream over DATA.0 (said once)
  std::atomic<bool> no_folder{false};
  std::vector<std::string> said;  // to be said, in order, once the step is over

  // Takes note of the picture of that index; answers it.
  size_t add(size_t index, const PlannedFile& planned);
  // The picture was not written: its staged file is dropped, and the step
  // stops at the first such picture.
  void fail(size_t index, std::string error);
  // Another picture took the place of this one's file.
  void drop(size_t index);
  // One more job in flight; one fewer, answering whether it was the last.
  void begin_job();
  bool end_job();
  // The paths of the files named, in order.
  std::vector<std::string> named_paths();
};

}  // namespace orvalis::cli
