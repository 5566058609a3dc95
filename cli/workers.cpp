#include "cli/workers.h"

#include <thread>
#include <vector>

namespace orvalis::cli {

void Workers::run(size_t count, const Task& task) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    running_ = 0;
  }
  std::vector<std::thread> threads;
  for (int w = 1; w < n_; ++w) threads.emplace_back([this, w] { loop(w); });
  loop(0);
  for (std::thread& t : threads) t.join();
  task_ = nullptr;
}

void Workers::queue(int worker, Job job) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // A few jobs per thread keep every thread busy; more would only hold
    // copies of pictures in memory.
    if (parallel() && jobs_.size() < size_t(4 * n_)) {
      jobs_.push_back(std::move(job));
      wake_.notify_one();
      return;
    }
  }
  job(worker);
}

void Workers::loop(int worker) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    if (!jobs_.empty()) {
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      hold.unlock();
      job(worker);
      hold.lock();
      continue;
    }
    if (next_ < count_) {
      const size_t index = next_++;
      ++running_;
      hold.unlock();
      (*task_)(worker, index);
      hold.lock();
      if (--running_ == 0 && next_ >= count_) wake_.notify_all();
      continue;
    }
    if (running_ == 0) return;  // no task is left to queue more jobs
    wake_.wait(hold);
  }
}

}  // namespace orvalis::cli
