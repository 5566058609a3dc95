// The queue between the decoders and the writers of an extract run: free
// jobs first, a ready one to write when none is free, in the order queued.
#include "cli/job_queue.h"

#include <gtest/gtest.h>

#include <thread>

#include "image/bmp.h"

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

// A decoder may build a BMP's rows in a job's room (bottom row first, after
// the header): they stay where they are. Pixels inside the job's bytes but
// anywhere else, or top row first, are refused rather than copied over
// themselves.
TEST(JobQueue, RowsInAJobsRoomAreTakenOnlyAsThePictureTheyWereFor) {
  Job job;
  uint8_t* file = job.bytes.resize(kBmpHeaderBytes + 2 * 12);  // 4 x 2 pixels, 24 bits
  ASSERT_NE(file, nullptr);
  for (int i = 0; i < 24; ++i) file[kBmpHeaderBytes + size_t(i)] = uint8_t(i);
  Picture p{"ROOM", nullptr, file + kBmpHeaderBytes, 4, 2, 24, {}, RowOrder::kBottomFirst};
  ASSERT_EQ(load_job(job, p, true, -1), kOk);
  ASSERT_EQ(job.bytes.size(), kBmpHeaderBytes + 24);
  EXPECT_EQ(job.bytes.data()[0], 'B');
  for (int i = 0; i < 24; ++i) EXPECT_EQ(job.bytes.data()[kBmpHeaderBytes + size_t(i)], i);

  Picture shifted = p;
  shifted.pixels = job.bytes.data() + kBmpHeaderBytes + 1;
  EXPECT_EQ(load_job(job, shifted, true, -1), kBadArgument);
  Picture top_first = p;
  top_first.pixels = job.bytes.data() + kBmpHeaderBytes;
  top_first.rows = RowOrder::kTopFirst;
  EXPECT_EQ(load_job(job, top_first, true, -1), kBadArgument);
}

}  // namespace
}  // namespace orvalis::cli
