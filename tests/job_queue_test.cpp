// The queue between the decoders and the writers of an extract run: free
// jobs first, a ready one to write when none is free, in the order queued.
#include "cli/job_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvalis::cli {
namespace {

TEST(JobQueue, ADecoderWithNoFreeJobTakesTheOldestReadyOne) {
  JobQueue queue(2);
  bool ready = true;
  Job* first = queue.acquire_or_take(ready);
  EXPECT_FALSE(ready);
  Job* second = queue.acquire_or_take(ready);
  EXPECT_FALSE(ready);
  ASSERT_NE(first, second);
  queue.push(first);
  queue.push(second);
  // None free: the oldest ready job, for the caller to write and release.
  EXPECT_EQ(queue.acquire_or_take(ready), first);
  EXPECT_TRUE(ready);
  queue.release(first);
  EXPECT_EQ(queue.acquire_or_take(ready), first);
  EXPECT_FALSE(ready);
  // The writers get what is left, then nothing once closed.
  queue.close();
  EXPECT_EQ(queue.pop(), second);
  EXPECT_EQ(queue.pop(), nullptr);
}

TEST(JobQueue, WithNothingFreeOrReadyItWaitsForAFreeJob) {
  JobQueue queue(2);
  bool ready = false;
  Job* a = queue.acquire_or_take(ready);
  Job* b = queue.acquire_or_take(ready);
  // Both in hand elsewhere: the call waits until half the pool is free.
  std::thread writer([&] { queue.release(b); });
  Job* got = queue.acquire_or_take(ready);
  writer.join();
  EXPECT_EQ(got, b);
  EXPECT_FALSE(ready);
  queue.release(a);
  queue.release(got);
}

}  // namespace
}  // namespace orvalis::cli
