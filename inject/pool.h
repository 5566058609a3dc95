#pragma once
// The front end's threads, lent to the engine: tasks spread over them, each
// worker reading DATA.0 through a stream of its own.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "extract/archive.h"

namespace orvalis::inject {

using Task = std::function<void(int worker, size_t index)>;

struct Pool {
  int workers = 1;
  // Runs task(worker, i) for every i below count, worker numbers 0 to
  // workers - 1; returns when all are done. Null: in turn on this thread.
  std::function<void(size_t count, const Task& task)> run;
  // Opens a reading stream of its own over the archive read; null: the
  // tasks run in turn, all on the one stream the caller gives.
  std::function<std::unique_ptr<Archive>()> open;

  bool parallel() const { return workers > 1 && run && open; }
  void each(size_t count, const Task& task) const {
    if (parallel()) return run(count, task);
    for (size_t i = 0; i < count; ++i) task(0, i);
  }
};

// One stream per worker, opened on first use; without parallel work, the
// caller's stream for all.
class WorkerStreams {
 public:
  WorkerStreams(const Pool& pool, Archive& shared)
      : pool_(pool), shared_(shared), streams_(size_t(pool.workers < 1 ? 1 : pool.workers)) {}
  // Null when the stream cannot be opened.
  Archive* at(int worker) {
    if (!pool_.parallel()) return &shared_;
    std::unique_ptr<Archive>& s = streams_[size_t(worker)];
    if (!s) s = pool_.open();
    return s.get();
  }

 private:
  const Pool& pool_;
  Archive& shared_;
  std::vector<std::unique_ptr<Archive>> streams_;
};

}  // namespace orvalis::inject
