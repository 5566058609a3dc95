#include "cli/extract_run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "cli/atomic_file.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "image/bmp.h"
#include "image/encode.h"

namespace orvalis::cli {

namespace {

namespace fs = std::filesystem;

// Pictures in set order across the run: later steps, then later pictures,
// have larger keys.
uint64_t key_of(size_t step, size_t index) {
  return (uint64_t(step) << 32) | uint64_t(index);
}

enum class FileStatus {
  kQueued,   // decoded, not yet written
  kNamed,    // written under its name
  kWaiting,  // written under a temporary name, to replace an older file
  kFailed,   // not written; `error` says why
  kDropped,  // removed, superseded, or never written after a failure
};

struct FileEntry {
  PlannedFile planned;
  FileStatus status = FileStatus::kQueued;
  StagedFile staged;  // kWaiting
  std::string error;  // kFailed: said when it is its step's first failure
};

struct StepState {
  const PictureSet* set = nullptr;
  int step = 0;
  std::mutex lock;              // guards what follows
  std::deque<FileEntry> files;  // by picture
  size_t first_failure = SIZE_MAX;
  int pending = 1;                // jobs in flight, and the decoder while it runs
  std::atomic<bool> stop{false};  // a picture failed: the extractor is told to stop
  bool refused = false;           // the sink answered a failure to the extractor
  bool unopened = false;          // no stream over DATA.0
  bool no_folder = false;
  Result result = kOk;
  std::vector<Reported> reported;
};

// Which picture of the run a path belongs to. The newest claim is taken when
// a picture is decoded; `named` tells which entry holds the file of that name.
struct Claim {
  uint64_t newest = 0;
  bool named = false;
  size_t named_step = 0, named_index = 0;
};

// Writing BMP files is all system calls, and more writers than this only wait
// for each other: files created in one folder take its lock in turn (on the
// sample, 15 writers took a fifth longer than 4). PNG writers encode too, and
// as many as --jobs asks for run, up to one per processor.
constexpr int kMostBmpWriters = 4;

constexpr size_t kShards = 64;
struct Shard {
  std::mutex lock;
  std::unordered_map<std::string, Claim> claims;
};

struct Job {
  size_t step = 0, index = 0;
  bool encoded = false;  // bytes: the BMP file; else the pixels of `picture`
  std::vector<uint8_t> bytes;
  uint8_t palette[1024];
  std::string name;
  Picture picture{};
};

// A fixed pool of jobs, each with buffers that are kept from one picture to
// the next: the decoders wait for a free one, the writers for a ready one. A
// decoder that finds none free sleeps until half the pool is free again, and a
// writer that finds none ready until half the pool is ready (or the decoders
// are done), so that threads are woken once a batch, not once a picture:
// on a busy machine each wake-up can cost a wait for a processor.
class JobQueue {
 public:
  explicit JobQueue(size_t capacity)
      : pool_(new Job[capacity]), refill_(std::max<size_t>(1, capacity / 2)) {
    for (size_t i = 0; i < capacity; ++i) free_.push_back(&pool_[i]);
  }
  Job* acquire() {
    std::unique_lock<std::mutex> hold(lock_);
    if (free_.empty()) {
      ++waiting_;
      free_ready_.wait(hold, [&] { return free_.size() >= refill_; });
      --waiting_;
    }
    Job* job = free_.back();
    free_.pop_back();
    return job;
  }
  void release(Job* job) {
    std::lock_guard<std::mutex> hold(lock_);
    free_.push_back(job);
    if (waiting_ > 0 && free_.size() >= refill_) free_ready_.notify_all();
  }
  void push(Job* job) {
    std::lock_guard<std::mutex> hold(lock_);
    ready_.push_back(job);
    if (writers_waiting_ > 0 && ready_.size() >= refill_) job_ready_.notify_all();
  }
  // Null once closed and empty.
  Job* pop() {
    std::unique_lock<std::mutex> hold(lock_);
    if (ready_.empty()) {
      ++writers_waiting_;
      job_ready_.wait(hold, [&] { return ready_.size() >= refill_ || closed_; });
      --writers_waiting_;
    }
    if (ready_.empty()) return nullptr;
    Job* job = ready_.front();
    ready_.pop_front();
    return job;
  }
  void close() {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    job_ready_.notify_all();
  }

 private:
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

// The output folder and the sets' folders, made when their first picture
// comes; a folder that cannot be made is said once.
class Folders {
 public:
  explicit Folders(const std::string& out_dir) : out_dir_(out_dir) {}

  bool ensure(const PictureSet& set, const std::string& relative) {
    const std::string folder = relative.empty() ? out_dir_ : out_dir_ + "/" + relative;
    std::lock_guard<std::mutex> hold(lock_);
    const auto known = state_.find(folder);
    if (known != state_.end()) return known->second;
    // The folders that do not exist yet, outer ones first.
    std::vector<std::string> missing;
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec));
         p = p.parent_path()) {
      missing.insert(missing.begin(), p.string());
      if (p == p.parent_path()) break;
    }
    fs::create_directories(folder, ec);
    const bool ok = !ec && fs::is_directory(folder);
    if (!ok)
      say_error(std::string(set.name) + ": cannot create the folder " + folder + ": " +
                (ec ? ec.message() : "not a folder"));
    for (const std::string& m : missing)
      if (fs::is_directory(m, ec)) made_.push_back(m);
    state_[folder] = ok;
    return ok;
  }
  std::vector<std::string> made() const { return made_; }

 private:
  const std::string& out_dir_;
  std::mutex lock_;
  std::map<std::string, bool> state_;
  std::vector<std::string> made_;
};

class Run {
 public:
  Run(const Source& source, const Directory& dir, const std::vector<const PictureSet*>& sets,
      const RunOptions& options, Progress& progress)
      : source_(source),
        dir_(dir),
        options_(options),
        progress_(progress),
        folders_(options.out_dir) {
    for (const PictureSet* set : sets)
      for (int i = 0; i < set->step_count; ++i) {
        steps_.emplace_back();
        steps_.back().set = set;
        steps_.back().step = i;
      }
  }

  RunOutcome go();

  // The sink's side, on a decoder thread.
  Result take(size_t step, const Picture& p);

 private:
  void decode_steps();
  void write_jobs(int worker);
  void write(int worker, Job& job);
  void fail(StepState& s, size_t index, std::string error);
  void finish_job(size_t step);
  void finish_step(size_t step);
  void drop_named(size_t step, size_t index);
  Shard& shard_of(const std::string& path) {
    return shards_[std::hash<std::string>()(path) % kShards];
  }
  std::string full_path(const std::string& relative) const {
    return options_.out_dir + "/" + relative;
  }

  const Source& source_;
  const Directory& dir_;
  const RunOptions& options_;
  Progress& progress_;
  Folders folders_;
  std::deque<StepState> steps_;
  Shard shards_[kShards];
  std::unique_ptr<JobQueue> queue_;
  std::atomic<size_t> next_step_{0};
  std::atomic<bool> failed_{false};
};

class RunSink : public PictureSink {
 public:
  RunSink(Run& run, size_t step) : run_(run), step_(step) {}
  Result write(const Picture& p) override { return run_.take(step_, p); }

 private:
  Run& run_;
  size_t step_;
};

void Run::fail(StepState& s, size_t index, std::string error) {
  std::lock_guard<std::mutex> hold(s.lock);
  FileEntry& e = s.files[index];
  drop_staged(e.staged);
  e.status = FileStatus::kFailed;
  e.error = std::move(error);
  s.first_failure = std::min(s.first_failure, index);
  s.stop = true;
}

Result Run::take(size_t step, const Picture& p) {
  StepState& s = steps_[step];
  const PictureSet& set = *s.set;
  if (s.stop) {
    s.refused = true;
    return kReported;
  }
  PlannedFile f;
  f.step = step;
  f.picture_name = p.name != nullptr ? p.name : "";
  f.path = output_path(set, f.picture_name, options_.output);
  f.width = p.width;
  f.height = p.height;
  f.depth = p.depth;
  f.origin = p.origin;
  f.valid = bmp_file_bytes(p) != 0 && safe_file_name(p.name);
  size_t index = 0;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    index = s.files.size();
    s.files.emplace_back();
    s.files.back().planned = f;
  }
  // As in the dialogue, the first picture that cannot be written ends its set.
  if (!f.valid) {
    fail(s, index,
         std::string(set.name) + ": " + f.path +
             ": cannot be written: " + describe(kBadArgument, ""));
    s.refused = true;
    return kReported;
  }
  const size_t slash = f.path.find_last_of('/');
  if (!folders_.ensure(set, slash == std::string::npos ? "" : f.path.substr(0, slash))) {
    fail(s, index, "");  // said by ensure
    s.no_folder = true;
    s.refused = true;
    return kReported;
  }
  {
    Shard& shard = shard_of(f.path);
    std::lock_guard<std::mutex> hold(shard.lock);
    Claim& claim = shard.claims[f.path];
    claim.newest = std::max(claim.newest, key_of(step, index));
  }

  Job* job = queue_->acquire();
  job->step = step;
  job->index = index;
  job->name = f.picture_name;
  job->picture = p;
  job->picture.name = job->name.c_str();
  Result result = kOk;
  if (options_.output.format == Format::kBmp) {
    // BMP is a copy of the rows, bottom-up: done here, in the one copy the
    // picture needs anyway.
    job->encoded = true;
    result = encode_bmp(p, job->bytes);
  } else {
    job->encoded = false;
    try {
      job->bytes.assign(p.pixels, p.pixels + size_t(bmp_stride(p.width, p.depth)) * p.height);
    } catch (const std::bad_alloc&) {
      result = kNoMemory;
    }
    if (p.palette != nullptr) std::memcpy(job->palette, p.palette, bmp_palette_bytes(p.depth));
    job->picture.palette = p.palette != nullptr ? job->palette : nullptr;
    job->picture.pixels = job->bytes.data();
  }
  if (result != kOk) {
    queue_->release(job);
    fail(s, index,
         std::string(set.name) + ": " + f.path + ": cannot be encoded: " + describe(result, ""));
    s.refused = true;
    return kReported;
  }
  {
    std::lock_guard<std::mutex> hold(s.lock);
    ++s.pending;
  }
  queue_->push(job);
  return kOk;
}

void Run::decode_steps() {
  std::unique_ptr<Archive> stream;
  for (size_t n = next_step_++; n < steps_.size(); n = next_step_++) {
    StepState& s = steps_[n];
    if (!stream) stream = source_.open_stream();
    if (!stream) {
      say_error(std::string(s.set->name) + ": cannot open " + source_.path);
      s.unopened = true;
      failed_ = true;
    } else {
      PlannedStep step;
      step.set = s.set;
      step.step = s.step;
      RunSink sink(*this, n);
      std::vector<Reported> reported;
      const Result result = run_step(*stream, dir_, step, sink, &reported);
      std::lock_guard<std::mutex> hold(s.lock);
      s.result = result;
      s.reported = std::move(reported);
    }
    finish_job(n);
  }
}

void Run::write(int worker, Job& job) {
  StepState& s = steps_[job.step];
  const PictureSet& set = *s.set;
  std::string path;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    // Pictures after a failure are not written.
    if (job.index > s.first_failure) {
      s.files[job.index].status = FileStatus::kDropped;
      return;
    }
    path = s.files[job.index].planned.path;
  }
  thread_local std::vector<uint8_t> png;
  const std::vector<uint8_t>* bytes = &job.bytes;
  if (!job.encoded) {
    const bool transparent = options_.output.transparent && background_is_index_zero(set);
    const Result result = encode_png(job.picture, transparent, png, options_.output.png_level);
    if (result != kOk) {
      fail(s, job.index,
           std::string(set.name) + ": " + path + ": cannot be encoded: " + describe(result, ""));
      return;
    }
    bytes = &png;
  }
  const std::string full = full_path(path);
  const std::string cannot = std::string(set.name) + ": cannot write " + full + ": ";
  const uint64_t key = key_of(job.step, job.index);
  Shard& shard = shard_of(path);
  StagedFile staged;
  std::string error;
  FileStatus status = FileStatus::kDropped;  // a later picture takes the path
  for (bool again = true; again;) {
    again = false;
    if (!stage_file(worker, full, bytes->data(), bytes->size(), staged, error)) {
      fail(s, job.index, cannot + error);
      return;
    }
    std::lock_guard<std::mutex> claims(shard.lock);
    Claim& claim = shard.claims[path];
    if (claim.newest > key) {
      drop_staged(staged);
      break;
    }
    switch (name_staged(staged, full, error)) {
      case Named::kCreated:
        status = FileStatus::kNamed;
        break;
      case Named::kTaken:
        if (!claim.named) {
          status = FileStatus::kWaiting;  // an older file: replaced once the step is whole
        } else if (replace_with_staged(staged, full, error)) {
          drop_named(claim.named_step, claim.named_index);  // this run's own, older
          status = FileStatus::kNamed;
        } else {
          claim.named = false;
          fail(s, job.index, cannot + error);
          return;
        }
        break;
      case Named::kAgain:
        again = true;  // written once more, under a temporary name
        continue;
      case Named::kFailed:
        fail(s, job.index, cannot + error);
        return;
    }
    if (status == FileStatus::kNamed) {
      claim.named = true;
      claim.named_step = job.step;
      claim.named_index = job.index;
    }
  }
  progress_.wrote(set.name);
  std::lock_guard<std::mutex> hold(s.lock);
  FileEntry& e = s.files[job.index];
  e.planned.bytes = bytes->size();
  e.status = status;
  e.staged = staged;
}

// Marks a file that another took the place of; under its shard's lock.
void Run::drop_named(size_t step, size_t index) {
  StepState& s = steps_[step];
  std::lock_guard<std::mutex> hold(s.lock);
  s.files[index].status = FileStatus::kDropped;
}

void Run::write_jobs(int worker) {
  while (Job* job = queue_->pop()) {
    write(worker, *job);
    const size_t step = job->step;
    queue_->release(job);
    finish_job(step);
  }
}

void Run::finish_job(size_t step) {
  StepState& s = steps_[step];
  bool last = false;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    last = --s.pending == 0;
  }
  if (last) finish_step(step);
}

// Nothing of the step is in flight any more.
void Run::finish_step(size_t step) {
  StepState& s = steps_[step];
  const bool skipped = !s.refused && !s.unopened && s.result != kOk;
  size_t keep = skipped ? 0 : s.first_failure;
  std::string first_error;
  std::vector<std::string> left;
  for (size_t i = 0; i < s.files.size(); ++i) {
    const std::string path = s.files[i].planned.path;
    const std::string full = full_path(path);
    Shard& shard = shard_of(path);
    std::lock_guard<std::mutex> claims(shard.lock);
    Claim& claim = shard.claims[path];
    bool replaced_older = false;
    size_t older_step = claim.named_step, older_index = claim.named_index;
    {
      std::lock_guard<std::mutex> hold(s.lock);
      FileEntry& e = s.files[i];
      const bool owns_name = claim.named && claim.named_step == step && claim.named_index == i;
      if (i < keep) {
        if (e.status == FileStatus::kWaiting) {
          std::string error;
          if (claim.newest > key_of(step, i)) {
            drop_staged(e.staged);
            e.status = FileStatus::kDropped;
          } else if (replace_with_staged(e.staged, full, error)) {
            replaced_older = claim.named;
            e.status = FileStatus::kNamed;
            claim.named = true;
            claim.named_step = step;
            claim.named_index = i;
          } else {
            e.status = FileStatus::kFailed;
            e.error = std::string(s.set->name) + ": cannot write " + full + ": " + error;
            keep = i;
            s.first_failure = std::min(s.first_failure, i);
          }
        }
      } else if (e.status == FileStatus::kNamed) {
        if (owns_name) {
          ::unlink(full.c_str());
          claim.named = false;
        }
        e.status = FileStatus::kDropped;
      } else if (e.status == FileStatus::kWaiting) {
        drop_staged(e.staged);
        e.status = FileStatus::kDropped;
      }
      if (i == keep && e.status == FileStatus::kFailed) first_error = e.error;
    }
    // One step's lock at a time, always after the shard's.
    if (replaced_older) drop_named(older_step, older_index);
  }
  {
    std::lock_guard<std::mutex> hold(s.lock);
    for (const FileEntry& e : s.files)
      if (e.status == FileStatus::kNamed) left.push_back(e.planned.path);
  }
  if (!skipped && keep < s.files.size()) {
    failed_ = true;
    // Only the first: the dialogue stops there.
    if (!first_error.empty()) say_error(first_error);
  }
  progress_.step_done(step, std::move(left));
}

RunOutcome Run::go() {
  const int jobs = std::max(1, options_.jobs);
  // PNG writers encode: more of them than processors gain nothing, and each
  // holds a picture.
  const int processors = int(std::max(1u, std::thread::hardware_concurrency()));
  const int writers =
      std::min(jobs, options_.output.format == Format::kBmp ? kMostBmpWriters : processors);
  const int decoders = int(std::min<size_t>(size_t(jobs), steps_.size()));
  // One picture (at most some 256 KiB) in hand for every thread and a few
  // spare: more makes no run faster, only bigger.
  queue_.reset(new JobQueue(std::max<size_t>(8, size_t(writers + decoders + 2))));
  std::vector<std::thread> writing, decoding;
  for (int w = 0; w < writers; ++w) writing.emplace_back([this, w] { write_jobs(w); });
  for (int d = 0; d < decoders; ++d) decoding.emplace_back([this] { decode_steps(); });
  for (std::thread& t : decoding) t.join();
  queue_->close();
  for (std::thread& t : writing) t.join();

  RunOutcome outcome;
  outcome.failed = failed_;
  outcome.made = folders_.made();
  for (size_t n = 0; n < steps_.size(); ++n) {
    StepState& s = steps_[n];
    PlannedStep step;
    step.set = s.set;
    step.step = s.step;
    if (!s.refused && !s.unopened && s.result != kOk) {
      step.result = s.result;
      step.reported = s.reported;
    }
    step.first = outcome.plan.files.size();
    for (FileEntry& e : s.files)
      if (e.status == FileStatus::kNamed) outcome.plan.files.push_back(e.planned);
    step.count = outcome.plan.files.size() - step.first;
    outcome.plan.steps.push_back(std::move(step));
    outcome.no_folder.push_back(s.no_folder ? 1 : 0);
  }
  return outcome;
}

}  // namespace

RunOutcome extract_sets(const Source& source, const Directory& dir,
                        const std::vector<const PictureSet*>& sets, const RunOptions& options,
                        Progress& progress) {
  Run run(source, dir, sets, options, progress);
  return run.go();
}

void remove_empty_folders(const RunOutcome& outcome, const std::string& out_dir, bool out_too) {
  for (auto it = outcome.made.rbegin(); it != outcome.made.rend(); ++it) {
    if (!out_too && fs::path(*it) == fs::path(out_dir)) continue;
    ::rmdir(it->c_str());  // only when empty
  }
}

}  // namespace orvalis::cli
