/*
 * Carries pictures from decoding threads to writing threads through a fixed set of reusable jobs.
 * A decoder acquires a job, fills it with load_job and pushes it; a writer pops it and hands it
 * back with release. One mutex guards both lists and the waiting counts, but load_job fills a job
 * without it, so a job must have one owner at a time.
 */
#include "cli/job_queue.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "image/bmp.h"
#include "image/encode.h"

namespace orvalis::cli {

uint8_t* JobBytes::resize(size_t size) {
  if (size > capacity_) {
    // The old bytes are not carried over and pointers to them die here; a request that fits, say
    // 500 after 800, keeps the buffer.
    data_.reset(new (std::nothrow) uint8_t[size]);
    capacity_ = data_ ? size : 0;
    if (!data_) return nullptr;
  }
  size_ = size;
  return data_.get();
}

Result load_job(Job& job, const Picture& p, bool bmp, int png_level) {
  job.name = p.name != nullptr ? p.name : "";
  job.picture = p;
  job.picture.name = job.name.c_str();
  if (bmp) {
    job.encoded = true;
    const uint64_t bytes = bmp_file_bytes(p);
    if (bytes == 0 || bytes > SIZE_MAX) return kBadArgument;
    // Rows built in the job's room: only as the very picture it was for.
    const uintptr_t room = reinterpret_cast<uintptr_t>(job.bytes.data());
    const uintptr_t at = reinterpret_cast<uintptr_t>(p.pixels);
    const bool inside = room != 0 && at >= room && at - room < job.bytes.size();
    // Equal sizes mean the resize below cannot reallocate and so free the rows about to be read.
    if (inside && (p.rows != RowOrder::kBottomFirst || at - room != bmp_pixel_offset(p) ||
                   bytes != job.bytes.size()))
      return kBadArgument;
    uint8_t* out = job.bytes.resize(size_t(bytes));
    if (out == nullptr) return kNoMemory;
    lay_out_bmp(p, out);
    return kOk;
  }
  // The rows filtered for PNG: the one pass over the pixels the picture
  // needs, in place of a copy.
  job.encoded = false;
  const size_t room = png_filter_bytes(p);
  if (room == 0) return kBadArgument;
  uint8_t* out = job.bytes.resize(room);
  if (out == nullptr) return kNoMemory;
  filter_png_rows(p, png_level, out);
  if (p.palette != nullptr) std::memcpy(job.palette, p.palette, bmp_palette_bytes(p.depth));
  job.picture.palette = p.palette != nullptr ? job.palette : nullptr;
  job.picture.pixels = nullptr;
  return kOk;
}

JobQueue::JobQueue(size_t capacity)
    : pool_(new Job[capacity]), refill_(std::max<size_t>(1, capacity / 2)) {
  for (size_t i = 0; i < capacity; ++i) free_.push_back(&pool_[i]);
}

Job* JobQueue::acquire() {
  bool ready = false;
  return take_free(ready, false);
}

Job* JobQueue::acquire_or_take(bool& ready) {
  return take_free(ready, true);
}

Job* JobQueue::take_free(bool& ready, bool or_ready) {
  std::unique_lock<std::mutex> hold(lock_);
  ready = or_ready && free_.empty() && !ready_.empty();
  if (ready) {
    Job* job = ready_.front();
    ready_.pop_front();
    return job;
  }
  if (free_.empty()) {
    ++waiting_;
    // With a pool of 8 the sleeper resumes at 4 free jobs; the test runs again under the lock, so
    // a thread that wakes too late sleeps on.
    free_ready_.wait(hold, [&] { return free_.size() >= refill_; });
    --waiting_;
  }
  Job* job = free_.back();
  free_.pop_back();
  return job;
}

void JobQueue::release(Job* job) {
  std::lock_guard<std::mutex> hold(lock_);
  free_.push_back(job);
  if (waiting_ > 0 && free_.size() >= refill_) free_ready_.notify_all();
}

void JobQueue::push(Job* job) {
  std::lock_guard<std::mutex> hold(lock_);
  ready_.push_back(job);
  if (writers_waiting_ > 0 && ready_.size() >= refill_) job_ready_.notify_all();
}

Job* JobQueue::pop() {
  std::unique_lock<std::mutex> hold(lock_);
  if (ready_.empty()) {
    ++writers_waiting_;
    job_ready_.wait(hold, [&] { return ready_.size() >= refill_ || closed_; });
    --writers_waiting_;
  }
  // Empty here means closed: jobs still queued at close are handed out first, even when fewer than
  // refill_.
  if (ready_.empty()) return nullptr;
  Job* job = ready_.front();
  ready_.pop_front();
  return job;
}

void JobQueue::close() {
  std::lock_guard<std::mutex> hold(lock_);
  closed_ = true;
  job_ready_.notify_all();
}

}  // namespace orvalis::cli
