#pragma once
// A small pool for one run: `count` tasks (a set's extraction step each)
// spread over n threads, the calling thread among them, largest first when
// the caller orders them so. The threads are made on the first run that
// needs them, all before any of them starts, and kept for the runs after.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvalis::cli {

// The jobs a run takes unless told: the processors this process may run on
// (usable_processors), worked out on the first call.
int default_jobs();

class Workers {
 public:
  using Task = std::function<void(int worker, size_t index)>;

  explicit Workers(int n) : n_(n < 1 ? 1 : n) {}
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  int size() const { return n_; }
  bool parallel() const { return n_ > 1; }

  // Runs task(worker, i) for every i below count, in that order of starting;
  // returns when all are done. worker numbers run 0 .. n - 1. A run asked
  // for from inside a task, or while another thread's run is going, takes
  // threads of its own for the while.
  void run(size_t count, const Task& task);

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
  std::atomic<size_t> next_{0};
  uint64_t round_ = 0;  // counts the runs handed to the threads
  int busy_ = 0;        // threads still at this round's tasks
  size_t warmed_ = 0;   // threads that have taken their heaps
  bool closing_ = false;
};

}  // namespace orvalis::cli
