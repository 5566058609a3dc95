#include "extract/thread_pool.h"

#include <algorithm>
#include <cstdlib>

namespace orvalis {

ThreadPool::~ThreadPool() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    closing_ = true;
  }
  begun_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ThreadPool::run(size_t count, const Task& task, int most) {
  const int workers = most > 0 ? std::min(most, n_) : n_;
  const size_t wanted = std::min<size_t>(size_t(workers), count);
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
    most_ = int(wanted);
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

void ThreadPool::run_apart(size_t wanted, size_t count, const Task& task) {
  std::atomic<size_t> next{0};
  const auto loop = [&](int worker) {
    for (size_t i = next++; i < count; i = next++) task(worker, i);
  };
  std::vector<std::thread> threads;
  for (size_t w = 1; w < wanted; ++w) threads.emplace_back(loop, int(w));
  loop(0);
  for (std::thread& t : threads) t.join();
}

void ThreadPool::serve(int worker) {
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

void ThreadPool::take(int worker) {
  if (worker >= most_) return;
  for (size_t i = next_++; i < count_; i = next_++) (*task_)(worker, i);
}

}  // namespace orvalis
