#include "cli/workers.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace orvalis::cli {

int default_jobs() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : int(n);
}

void Workers::run(size_t count, const Task& task) {
  next_ = 0;
  const int threads_wanted = int(std::min<size_t>(size_t(n_), count));
  std::vector<std::thread> threads;
  for (int w = 1; w < threads_wanted; ++w)
    threads.emplace_back([this, w, count, &task] { loop(w, count, task); });
  loop(0, count, task);
  for (std::thread& t : threads) t.join();
}

void Workers::loop(int worker, size_t count, const Task& task) {
  for (size_t i = next_++; i < count; i = next_++) task(worker, i);
}

}  // namespace orvalis::cli
