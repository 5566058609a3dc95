#include "cli/workers.h"

#include <algorithm>
#include <cstdlib>

#include "cli/processors.h"

namespace orvalis::cli {

int default_jobs() {
  static const int jobs = usable_processors();
  return jobs;
}

Workers::~Workers() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    closing_ = true;
  }
  begun_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void Workers::run(size_t count, const Task& task) {
  const size_t wanted = std::min<size_t>(size_t(n_), count);
  bool idle = false;
  if (wanted <= 1) {
    for (size_t i = 0; i < count; ++i) task(0, i);
    return;
  }
  if (!running_.compare_exchange_strong(idle, true)) return run_apart(wanted, count, task);
  struct Release {
    std::atomic<bool>& running;
    ~Release() { running = false; }
  } release{running_};
  {
    std::unique_lock<std::mutex> hold(lock_);
    // All made before any task starts: a thread's stack is a new mapping,
    // and so is its first heap, which it takes at its first allocation;
    // each mapping takes the process's memory map for writing, and every
    // page fault of the threads already at work waits for it (made one by
    // one as the tasks began, the last threads started up to 15 ms late,
    // and their heaps stalled the others' faults).
    while (threads_.size() + 1 < wanted) {
      const int worker = int(threads_.size()) + 1;
      threads_.emplace_back([this, worker] { serve(worker); });
    }
    ready_.wait(hold, [&] { return warmed_ == threads_.size(); });
    task_ = &task;
    count_ = count;
    next_ = 0;
    busy_ = int(threads_.size());
    ++round_;
  }
  begun_.notify_all();
  take(0);
  std::unique_lock<std::mutex> hold(lock_);
  ended_.wait(hold, [this] { return busy_ == 0; });
  task_ = nullptr;
}

void Workers::run_apart(size_t wanted, size_t count, const Task& task) {
  std::atomic<size_t> next{0};
  const auto loop = [&](int worker) {
    for (size_t i = next++; i < count; i = next++) task(worker, i);
  };
  std::vector<std::thread> threads;
  for (size_t w = 1; w < wanted; ++w) threads.emplace_back(loop, int(w));
  loop(0);
  for (std::thread& t : threads) t.join();
}

void Workers::serve(int worker) {
  {
    // The thread's heap taken now (the allocation is volatile, so that the
    // compiler keeps it).
    void* volatile first = std::malloc(64);
    std::free(first);
    const std::lock_guard<std::mutex> hold(lock_);
    ++warmed_;
  }
  ready_.notify_one();
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      begun_.wait(hold, [&] { return closing_ || round_ != seen; });
      if (closing_) return;
      seen = round_;
    }
    take(worker);
    bool last;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      last = --busy_ == 0;
    }
    if (last) ended_.notify_one();
  }
}

void Workers::take(int worker) {
  for (size_t i = next_++; i < count_; i = next_++) (*task_)(worker, i);
}

}  // namespace orvalis::cli
