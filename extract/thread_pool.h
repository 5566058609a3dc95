#pragma once
// The threads of one command: tasks spread over n workers, the calling
// thread among them (worker 0). The threads are made on the first run that
// needs them, all before any of them starts, and kept for the runs after, so
// that a command's phases (the check of DATA.0, the decoding, inject's
// planning and verification) share them.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvalis {

class ThreadPool {
 public:
  using Task = std::function<void(int worker, size_t index)>;

  explicit ThreadPool(int n) : n_(n < 1 ? 1 : n) {}
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int size() const { return n_; }
  bool parallel() const { return n_ > 1; }

  // Runs task(worker, i) for every i below count, in that order of starting,
  // on at most `most` workers (all of them when 0); returns when all are
  // done. Worker numbers run 0 .. n - 1. A run asked for from inside a task,
  // or while another thread's run is going, takes threads of its own for the
  // while.
  void run(size_t count, const Task& task, int most = 0);

 private:
  void run_apart(size_t wanted, size_t count, const Task& task);
  void serve(int worker);
  void take(int worker);

  int n_;
  std::atomic<bool> running_{false};
  std::mutex lock_;
  std::condition_variable begun_, ended_, ready_;
  std::vector<std::thread> threads_;
  const Task* task_ = nullptr;
  size_t count_ = 0;
  int most_ = 0;  // workers from this number on sit the round out
  std::atomic<size_t> next_{0};
  uint64_t round_ = 0;  // counts the runs handed to the threads
  int busy_ = 0;        // threads still at this round's tasks
  size_t warmed_ = 0;   // threads that have taken their heaps
  bool closing_ = false;
};

}  // namespace orvalis
