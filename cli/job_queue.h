#pragma once
// The pictures between the decoders and the writers of an extract run: a
// fixed pool of jobs, each with buffers that are kept from one picture to the
// next. The decoders wait for a free one, the writers for a ready one. A
// decoder that finds none free sleeps until half the pool is free again, and a
// writer that finds none ready until half the pool is ready (or the decoders
// are done), so that threads are woken once a batch, not once a picture:
// on a busy machine each wake-up can cost a wait for a processor.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "image/picture_sink.h"

namespace orvalis::cli {

// A job's bytes, kept from one picture to the next: growing them keeps and
// clears nothing, as every byte of a picture is written before it is read
// (clearing what a large picture after a small one grew them by cost the
// decoding thread dearly).
class JobBytes {
 public:
  // Room for `size` bytes; null when the memory cannot be had.
  uint8_t* resize(size_t size);
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0, capacity_ = 0;
};

struct Job {
  size_t step = 0, index = 0;
  bool encoded = false;  // bytes: the BMP file; else the filtered rows of `picture`
  JobBytes bytes;
  uint8_t palette[1024];
  std::string name;
  Picture picture{};
};

// Copies the picture into the job: encoded as a BMP file when `bmp` (a copy
// of the rows, bottom-up, done in the one copy the picture needs anyway; rows
// a decoder built in the job's room stay where they are),
// else its rows filtered for PNG at png_level (filter_png_rows) and its
// palette, for a writer to compress. kOk, or what the encoder answered.
Result load_job(Job& job, const Picture& p, bool bmp, int png_level);

class JobQueue {
 public:
  explicit JobQueue(size_t capacity);
  // A free job; waits for one.
  Job* acquire();
  // A free job, or else a ready one (`ready` true: to be written by the
  // caller and released, before it asks again), so that a decoder that
  // outruns the writers writes rather than waits. Waits only when neither is
  // there.
  Job* acquire_or_take(bool& ready);
  void release(Job* job);
  // Hands a loaded job to the writers.
  void push(Job* job);
  // The next job to write; waits for one. Null once closed and empty.
  Job* pop();
  // No more jobs come.
  void close();

 private:
  Job* take_free(bool& ready, bool or_ready);

  std::unique_ptr<Job[]> pool_;
  std::mutex lock_;
  const size_t refill_;
  std::condition_variable free_ready_, job_ready_;
  size_t waiting_ = 0;          // decoders waiting for free jobs
  size_t writers_waiting_ = 0;  // writers waiting for ready jobs
  std::vector<Job*> free_;
  std::deque<Job*> ready_;
  bool closed_ = false;
};

}  // namespace orvalis::cli
