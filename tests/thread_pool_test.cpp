// The pool a command's phases share: every task once, worker numbers below
// the pool's size, its threads kept from one run to the next, and a run
// asked for from inside a task still done whole.
#include "extract/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace orvalis {
namespace {

TEST(ThreadPool, EveryTaskRunsOnceOnAWorkerBelowTheSize) {
  ThreadPool workers(4);
  for (size_t count : {size_t(0), size_t(1), size_t(3), size_t(1000)}) {
    std::vector<std::atomic<int>> runs(count);
    std::atomic<bool> bad_worker{false};
    workers.run(count, [&](int worker, size_t i) {
      if (worker < 0 || worker >= 4) bad_worker = true;
      ++runs[i];
    });
    EXPECT_FALSE(bad_worker) << count;
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << i << " of " << count;
  }
}

TEST(ThreadPool, LaterRunsTakeTheSameThreads) {
  ThreadPool workers(3);
  // Each task waits for the others, so that every worker takes one; a
  // thread counts the rounds it has been in.
  static thread_local int rounds = 0;
  std::atomic<int> fewest{0};
  for (int r = 1; r <= 4; ++r) {
    std::atomic<int> arrived{0};
    fewest = r;
    workers.run(3, [&](int, size_t) {
      ++arrived;
      while (arrived < 3) std::this_thread::yield();
      if (++rounds < fewest) fewest = rounds;
    });
    EXPECT_EQ(fewest, r) << "a thread new in round " << r;
  }
}

TEST(ThreadPool, ARunFromInsideATaskRunsWhole) {
  ThreadPool workers(3);
  std::atomic<int> inner{0};
  workers.run(4, [&](int, size_t) { workers.run(5, [&](int, size_t) { ++inner; }); });
  EXPECT_EQ(inner, 20);
}

TEST(ThreadPool, ARunOnFewerWorkersKeepsToThem) {
  ThreadPool workers(4);
  workers.run(8, [](int, size_t) {});  // all four threads made
  std::atomic<bool> beyond{false};
  std::atomic<int> ran{0};
  workers.run(
      100,
      [&](int worker, size_t) {
        if (worker >= 2) beyond = true;
        ++ran;
      },
      2);
  EXPECT_FALSE(beyond);
  EXPECT_EQ(ran, 100);
}

}  // namespace
}  // namespace orvalis
