#pragma once
// A small pool for one run: `count` tasks (a set's extraction step each)
// spread over n threads, the calling thread among them, largest first when
// the caller orders them so.
#include <atomic>
#include <cstddef>
#include <functional>

namespace orvalis::cli {

// The number of processors, at least 1.
int default_jobs();

class Workers {
 public:
  using Task = std::function<void(int worker, size_t index)>;

  explicit Workers(int n) : n_(n < 1 ? 1 : n) {}
  int size() const { return n_; }
  bool parallel() const { return n_ > 1; }

  // Runs task(worker, i) for every i below count, in that order of starting;
  // returns when all are done. worker numbers run 0 .. n - 1.
  void run(size_t count, const Task& task);

 private:
  void loop(int worker, size_t count, const Task& task);

  int n_;
  std::atomic<size_t> next_{0};
};

}  // namespace orvalis::cli
