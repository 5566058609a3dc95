#pragma once
// A small pool for one run: `count` tasks (a set's extraction step each) and
// the jobs those tasks queue (encoding and writing one picture each), spread
// over n threads, the calling thread among them. Jobs go first, so pictures
// do not pile up; a task that finds the queue full runs its job itself.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace orvalis::cli {

class Workers {
 public:
  using Task = std::function<void(int worker, size_t index)>;
  using Job = std::function<void(int worker)>;

  explicit Workers(int n) : n_(n < 1 ? 1 : n) {}
  int size() const { return n_; }
  bool parallel() const { return n_ > 1; }

  // Runs task(worker, i) for every i below count and every job queued
  // meanwhile; returns when all are done. worker numbers run 0 .. n - 1.
  void run(size_t count, const Task& task);
  // From inside a task: queues a job, or runs it at once (one thread, or a
  // full queue).
  void queue(int worker, Job job);

 private:
  void loop(int worker);

  int n_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  const Task* task_ = nullptr;
  size_t count_ = 0, next_ = 0, running_ = 0;
};

}  // namespace orvalis::cli
