#pragma once
// The command's threads, lent to the engine, and how a worker opens a
// stream of its own over the archive the work reads: sets are run on them
// by the set runner (extract/set_run.h), other work spread over them by
// each(). Without threads, or without a way to open streams, the work runs
// in turn on the caller's thread and stream.
#include <cstddef>

#include "extract/thread_pool.h"
#include "extract/worker_streams.h"

namespace orvalis::inject {

using Task = ThreadPool::Task;

struct Pool {
  ThreadPool* threads = nullptr;
  OpenStream open;

  int workers() const { return threads != nullptr ? threads->size() : 1; }
  bool parallel() const { return threads != nullptr && threads->parallel() && open; }
  // Runs task(worker, i) for every i below count; returns when all are done.
  void each(size_t count, const Task& task) const {
    if (parallel()) return threads->run(count, task);
    for (size_t i = 0; i < count; ++i) task(0, i);
  }
  // One stream per worker over the archive; `shared` for all when the
  // work runs in turn.
  WorkerStreams streams(Archive& shared) const {
    return WorkerStreams(open, &shared, workers(), parallel());
  }
};

}  // namespace orvalis::inject
