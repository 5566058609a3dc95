#include "cli/extract_run.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <thread>

#include "cli/atomic_file.h"
#include "cli/job_queue.h"
#include "cli/messages.h"
#include "cli/output_folders.h"
#include "cli/path_claims.h"
#include "cli/processors.h"
#include "cli/progress.h"
#include "cli/sha256.h"
#include "cli/step_ledger.h"
#include "cli/survey.h"
#include "cli/unchanged_file.h"
#include "extract/set_run.h"
#include "extract/thread_pool.h"
#include "image/bmp.h"
#include "image/byte_view.h"
#include "image/encode.h"
#include "io/files.h"
#include "io/system.h"
#include "io/temp_name.h"
#include "io/test_pause.h"

namespace orvalis::cli {

namespace {

// Writing BMP files is all system calls, and more writers than this only wait
// for each other: files created in one folder take its lock in turn (on the
// sample, 15 writers took a fifth longer than 4). PNG writers encode too:
// there the jobs are shared, half of them (of the processors at most) writers
// and the rest decoders, which write too when the writers fall behind. A
// thread a job on either side only had the threads wait for processors and
// for each other: on 15 processors, 15 writers took up to a fifth longer
// than 7, and 15 decoders a tenth longer than 8 on the sample. Writers are
// there for the processors the decoders leave idle: with as many decoders
// as processors, each decoder writes its own files, and handing them over
// only costs (every hand-off wakes a thread and moves the picture to another
// processor's cache): on 15 processors 15 decoders writing their own files
// took 0.90 of the time of 15 decoders and 4 writers for BMP, and 0.88 of 8
// decoders and 7 writers for PNG, on the sample.
constexpr int kMostBmpWriters = 4;

// Decoders that write their own files wait for the file system at times (a
// file made on ext4 waits for its journal and its folder's lock), and their
// processors idle meanwhile unless other threads have work: on two
// processors, on disk, two such decoders took 1.25 times as long as four,
// and on tmpfs as long.
constexpr int kFewestOwnWriters = 4;

bool own_files(int jobs) {
  return jobs >= default_jobs();
}

}  // namespace

int decoding_threads(int jobs) {
  jobs = std::max(1, jobs);
  return own_files(jobs) && jobs > 1 ? std::max(jobs, kFewestOwnWriters) : jobs;
}

namespace {

// The decoders take the run's parts in turn and hand each picture to `take`,
// which notes it in its step's ledger, claims its path and queues it; the
// writers write the queued pictures; the last job of a step settles it.
class ExtractRun {
 public:
  ExtractRun(const Source& source, const Directory& dir, const std::vector<const PictureSet*>& sets,
             const RunOptions& options, ThreadPool& workers, Progress& progress)
      : source_(source),
        options_(options),
        workers_(workers),
        progress_(progress),
        folders_(options.out_dir),
        run_({run_source(source, dir, sets, options.output)}, options.jobs) {
    for (const RunStep& at : run_.steps()) {
      steps_.emplace_back();
      steps_.back().set = at.picture_set;
      steps_.back().step = at.step;
      // With --flat a step also waits for the end of the decoding: only then
      // is it known whether two sets would write one name.
      steps_.back().pending = options.output.flat ? 1 : 0;
    }
    for (const RunPart& part : run_.parts()) ++steps_[part.step].pending;
  }

  RunOutcome go();

  // The sink's side, on a decoder thread: the picture of that index. `held`:
  // a job whose room the decoder was given (see room), or null; taken for
  // the picture.
  Result take(size_t step, size_t index, const Picture& p, Job*& held);
  // Room in a job for a BMP's rows (PNG writers encode from their own copy):
  // `held` is that job, kept until a picture takes it or the sink ends.
  uint8_t* room(Job*& held, int32_t width, int32_t height, uint16_t depth);
  void give_back(Job* held) {
    if (held != nullptr) queue_->release(held);
  }
  bool bmp() const { return options_.output.format == Format::kBmp; }

 private:
  void decode(SetRun::Job& job);
  // The step's extractor failed: it is skipped (once its parts are over).
  bool skipped(size_t step) const { return run_.step_outcome(step).end == PartEnd::kFailed; }
  size_t files_to_stay();
  std::string first_clash();
  Job* free_job();
  void write_jobs();
  void write_job(Job* job);
  void write(Job& job);
  bool file_bytes(Job& job, const std::string& path, ByteView& bytes);
  bool place(const Job& job, const std::string& path, ByteView bytes, FileStatus& status,
             StagedFile& staged);
  void finish_job(size_t step);
  void finish_step(size_t step);
  std::string settle(size_t step, size_t index, size_t& keep);
  std::string full_path(const std::string& relative) const {
    return io::joined(options_.out_dir, relative);
  }

  const Source& source_;
  const RunOptions& options_;
  ThreadPool& workers_;
  Progress& progress_;
  OutputFolders folders_;
  SetRun run_;
  std::deque<StepLedger> steps_;
  PathClaims claims_;
  std::unique_ptr<JobQueue> queue_;
  std::atomic<bool> failed_{false};
  std::atomic<bool> clashed_{false};  // --flat: two sets claimed one path
  int writers_ = 0;                   // none: each decoder writes its own files
};

// Numbers the pictures of one part from the part's first index on.
class RunSink : public PictureSink {
 public:
  RunSink(ExtractRun& run, const RunPart& part)
      : run_(run), step_(part.step), next_(part.range.begin) {}
  ~RunSink() override { run_.give_back(held_); }
  RunSink(const RunSink&) = delete;
  RunSink& operator=(const RunSink&) = delete;
  // A BMP's rows bottom row first are the file's order: built in a job's
  // room, they are not copied again.
  bool takes_bottom_first() const override { return run_.bmp(); }
  uint8_t* room(int32_t width, int32_t height, uint16_t depth) override {
    return run_.room(held_, width, height, depth);
  }
  Result write(const Picture& p) override { return run_.take(step_, next_++, p, held_); }

 private:
  ExtractRun& run_;
  size_t step_;
  size_t next_;
  Job* held_ = nullptr;
};

RunOutcome ExtractRun::go() {
  const int jobs = std::max(1, options_.jobs);
  const int processors = default_jobs();
  const bool bmp = options_.output.format == Format::kBmp;
  // Into one folder (--flat) every file made waits for that folder's lock:
  // there a few writers beside the decoders make them (on disk, 15 decoders
  // each making its own files took 1.09 times as long as 4 writers).
  const bool own = own_files(jobs) && !options_.output.flat;
  const int writers = own   ? 0
                      : bmp ? std::min(jobs, kMostBmpWriters)
                            : std::max(1, std::min(jobs, processors) / 2);
  const int threads = own ? decoding_threads(jobs) : bmp ? jobs : std::max(1, jobs - writers);
  const int decoders = int(std::min<size_t>(size_t(threads), run_.parts().size()));
  writers_ = writers;
  // One picture (at most some 256 KiB) in hand for every thread and a few
  // spare: more makes no run faster, only bigger.
  queue_.reset(new JobQueue(std::max<size_t>(8, size_t(writers + decoders + 2))));
  // The writers wait on the queue meanwhile; the pool makes the decoders'
  // threads all before any of them starts.
  std::vector<std::thread> writing;
  for (int w = 0; w < writers; ++w) writing.emplace_back([this] { write_jobs(); });
  run_.run(
      &workers_, [this](SetRun::Job& job) { decode(job); }, decoders);
  progress_.decoded(files_to_stay());
  if (options_.output.flat)
    for (size_t step = 0; step < steps_.size(); ++step) finish_job(step);
  queue_->close();
  for (std::thread& t : writing) t.join();

  RunOutcome outcome;
  if (clashed_) outcome.clash = first_clash();
  outcome.failed = failed_;
  outcome.made = folders_.made();
  size_t files = 0;
  for (const StepLedger& s : steps_) files += s.files.size();
  outcome.files.reserve(files);
  for (size_t n = 0; n < steps_.size(); ++n) {
    StepLedger& s = steps_[n];
    StepResult step;
    step.set = s.set;
    step.step = s.step;
    if (skipped(n)) {
      const PartOutcome failed = run_.step_outcome(n);
      step.result = failed.result;
      step.failure = failed.failure;
    }
    // The run is over: its records move out rather than being copied.
    for (FileEntry& e : s.files)
      if (e.status == FileStatus::kNamed) outcome.files.push_back(std::move(e.planned.file));
    outcome.steps.push_back(std::move(step));
    outcome.no_folder.push_back(s.no_folder ? 1 : 0);
  }
  return outcome;
}

// Once every step is decoded: the files that are to stay when the writers
// are done, those of skipped steps and after a failure left out.
size_t ExtractRun::files_to_stay() {
  size_t total = 0;
  if (clashed_) return 0;
  for (size_t n = 0; n < steps_.size(); ++n) {
    StepLedger& s = steps_[n];
    if (skipped(n)) continue;
    std::lock_guard<std::mutex> hold(s.lock);
    for (size_t i = 0; i < s.files.size() && i < s.first_failure; ++i) {
      const FileStatus status = s.files[i].status;
      total += status == FileStatus::kQueued || status == FileStatus::kNamed ||
                       status == FileStatus::kWaiting
                   ? 1
                   : 0;
    }
  }
  return total;
}

// The refusal, at the first name a second set would write, as the dry run
// finds it: over every picture planned, those of skipped steps left out.
std::string ExtractRun::first_clash() {
  FlatNames names;
  for (size_t n = 0; n < steps_.size(); ++n) {
    const StepLedger& s = steps_[n];
    if (skipped(n)) continue;
    for (const FileEntry& e : s.files)
      if (e.status != FileStatus::kNone && e.planned.valid &&
          !names.add(e.planned.file.path, s.set))
        return names.clash();
  }
  return names.clash();
}

void ExtractRun::decode(SetRun::Job& job) {
  const size_t n = job.where().step;
  StepLedger& s = steps_[n];
  if (job.stream() == nullptr) {
    // Once a step, however many parts it has.
    if (!s.unopened.exchange(true)) {
      std::lock_guard<std::mutex> hold(s.lock);
      s.said.push_back(std::string(s.set->name) + ": cannot open " + source_.path);
    }
    failed_ = true;
  } else {
    RunSink sink(*this, job.where());
    job.decode(sink);
  }
  finish_job(n);
}

// A free job, for a decoder: one that finds every job in use writes the
// oldest ready picture itself rather than wait for the writers (with one
// writer, both threads then keep busy whichever side is the slower one).
Job* ExtractRun::free_job() {
  Job* job = nullptr;
  for (bool ready = true; ready;) {
    job = queue_->acquire_or_take(ready);
    if (ready) write_job(job);
  }
  return job;
}

uint8_t* ExtractRun::room(Job*& held, int32_t width, int32_t height, uint16_t depth) {
  if (!bmp() || width <= 0 || height <= 0) return nullptr;
  const uint64_t offset = kBmpHeaderBytes + bmp_palette_bytes(depth);
  const uint64_t bytes = offset + uint64_t(bmp_stride(width, depth)) * uint64_t(height);
  if (bytes > SIZE_MAX) return nullptr;
  if (held == nullptr) held = free_job();
  uint8_t* at = held->bytes.resize(size_t(bytes));
  return at == nullptr ? nullptr : at + offset;
}

Result ExtractRun::take(size_t step, size_t picture, const Picture& p, Job*& held) {
  StepLedger& s = steps_[step];
  const PictureSet& set = *s.set;
  if (picture > s.stop_after) return kReported;
  const PlannedFile f = plan_file(step, set, p, options_.output);
  const size_t index = s.add(picture, f);
  // As in the dialogue, the first picture that cannot be written ends its set.
  if (!f.valid) {
    s.fail(index, std::string(set.name) + ": " + f.file.path +
                      ": cannot be written: " + describe(kBadArgument, ""));
    return kReported;
  }
  const size_t slash = f.file.path.find_last_of(io::system::kSeparators);
  std::string said;
  if (!folders_.ensure(set.name, slash == std::string::npos ? "" : f.file.path.substr(0, slash),
                       &said)) {
    if (!said.empty()) {
      std::lock_guard<std::mutex> hold(s.lock);
      s.said.push_back(said);
    }
    s.fail(index, "");  // said above, once
    s.no_folder = true;
    return kReported;
  }
  // Paths lie in the set's folder, but with --flat.
  if (claims_.claim(f.file.path, step, index, &set) != &set) clashed_ = true;
  if (clashed_) {
    // Planned only, for the refusal to name the first clash.
    give_back(held);
    held = nullptr;
    return kOk;
  }

  Job* job = held != nullptr ? held : free_job();
  held = nullptr;
  job->step = step;
  job->index = index;
  const Result result =
      load_job(*job, p, options_.output.format == Format::kBmp, options_.output.png_level);
  if (result != kOk) {
    queue_->release(job);
    s.fail(index, std::string(set.name) + ": " + f.file.path +
                      ": cannot be encoded: " + describe(result, ""));
    return kReported;
  }
  if (writers_ == 0) {
    // Its part is in flight until this returns: the step cannot end meanwhile.
    write(*job);
    queue_->release(job);
    return kOk;
  }
  s.begin_job();
  queue_->push(job);
  return kOk;
}

void ExtractRun::write_jobs() {
  while (Job* job = queue_->pop()) write_job(job);
}

void ExtractRun::write_job(Job* job) {
  write(*job);
  const size_t step = job->step;
  queue_->release(job);
  finish_job(step);
}

void ExtractRun::write(Job& job) {
  StepLedger& s = steps_[job.step];
  std::string path;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    // Pictures after a failure are not written.
    if (job.index > s.first_failure) {
      s.files[job.index].status = FileStatus::kDropped;
      return;
    }
    path = s.files[job.index].planned.file.path;
  }
  ByteView bytes{};
  if (!file_bytes(job, path, bytes)) return;
  const std::string digest = options_.checksums ? sha256(bytes.data, bytes.size).hex() : "";
  FileStatus status = FileStatus::kDropped;  // a later picture takes the path
  StagedFile staged;
  if (!place(job, path, bytes, status, staged)) return;
  progress_.wrote(job.step, s.set->name);
  std::lock_guard<std::mutex> hold(s.lock);
  FileEntry& e = s.files[job.index];
  e.planned.file.bytes = bytes.size;
  e.planned.file.sha256 = digest;
  e.status = status;
  e.staged = std::move(staged);
}

// The file's bytes: the job's BMP, or the PNG compressed from its filtered rows. false
// after noting the failure.
bool ExtractRun::file_bytes(Job& job, const std::string& path, ByteView& bytes) {
  if (job.encoded) {
    bytes = {job.bytes.data(), job.bytes.size()};
    return true;
  }
  StepLedger& s = steps_[job.step];
  thread_local std::vector<uint8_t> png;
  thread_local PngWork work;
  const bool transparent = options_.output.transparent && s.set->background_zero;
  const Result result = encode_png_rows(job.picture, job.bytes.data(), transparent, png,
                                        options_.output.png_level, &work);
  if (result != kOk) {
    s.fail(job.index,
           std::string(s.set->name) + ": " + path + ": cannot be encoded: " + describe(result, ""));
    return false;
  }
  bytes = {png.data(), png.size()};
  return true;
}

// Writes the bytes under a temporary name and gives the file its path, unless
// a later picture has claimed it (status kDropped) or an older file has it
// (status kWaiting: replaced once the step is whole). false after noting the
// failure.
bool ExtractRun::place(const Job& job, const std::string& path, ByteView bytes, FileStatus& status,
                       StagedFile& staged) {
  StepLedger& s = steps_[job.step];
  const std::string full = full_path(path);
  // Said only when it fails: not made for every file.
  const auto cannot = [&](const std::string& why) {
    return std::string(s.set->name) + ": cannot write " + full + ": " + why;
  };
  std::string error;
  // A file of an earlier run that holds these very bytes stays as it is.
  const Existing existing = folders_.existing(path);
  if (existing.standing != Standing::kNothing) io::pause_point(io::name_of(path));
  bool keep = existing.standing == Standing::kRegular &&
              keep_if_unchanged(full, bytes.data, bytes.size, existing.looks);
  for (bool again = true; again;) {
    again = false;
    if (keep) {
      staged = StagedFile{};
      staged.kept = true;
    } else if (!stage_file(full, bytes.data, bytes.size, staged, error)) {
      s.fail(job.index, cannot(error));
      return false;
    }
    const bool placed = claims_.with(path, [&](Claim& claim) {
      if (claim.taken_later(job.step, job.index)) {
        drop_staged(staged);
        return true;
      }
      if (keep) {
        // Kept once the step is whole, as an older file is replaced then;
        // unless a picture of this run has put its file there since.
        if (claim.named) {
          keep = false;
          again = true;  // staged after all, to replace that one
        } else {
          status = FileStatus::kWaiting;
        }
        return true;
      }
      switch (name_staged(staged, error, existing.standing != Standing::kNothing)) {
        case Named::kCreated:
          status = FileStatus::kNamed;
          break;
        case Named::kTaken:
          if (!claim.named) {
            status = FileStatus::kWaiting;  // an older file: replaced once the step is whole
          } else if (replace_with_staged(staged, error)) {
            // This run's own, older file. One step's lock at a time, always
            // after the path's.
            steps_[claim.named_step].drop(claim.named_index);
            status = FileStatus::kNamed;
          } else {
            claim.named = false;
            s.fail(job.index, cannot(error));
            return false;
          }
          break;
        case Named::kAgain:
          again = true;  // written once more, under a temporary name
          return true;
        case Named::kFailed:
          s.fail(job.index, cannot(error));
          return false;
      }
      if (status == FileStatus::kNamed) claim.name(job.step, job.index);
      return true;
    });
    if (!placed) return false;
  }
  return true;
}

void ExtractRun::finish_job(size_t step) {
  if (steps_[step].end_job()) finish_step(step);
}

// Nothing of the step is in flight any more: its files before the first
// failure stay (waiting ones replace the older files now), the later ones go.
void ExtractRun::finish_step(size_t step) {
  StepLedger& s = steps_[step];
  io::pause_point(s.set->name);
  const bool none_stay = skipped(step) || clashed_;
  if (clashed_) s.said.clear();  // the refusal alone is said
  size_t keep = none_stay ? 0 : s.first_failure;
  std::string first_error;
  for (size_t i = 0; i < s.files.size(); ++i) {
    std::string error = settle(step, i, keep);
    if (!error.empty()) first_error = std::move(error);
  }
  if (!none_stay && keep < s.files.size()) {
    failed_ = true;
    // Only the first: the dialogue stops there.
    if (!first_error.empty()) s.said.push_back(first_error);
  }
  // Said in the order of the steps, whatever order they end in.
  progress_.step_done(step, s.named_paths(), std::move(s.said));
}

// Settles one file of a finished step: below `keep` it stays (a waiting file
// replaces the older one, or fails and lowers `keep`), from `keep` on it is
// removed. Answers the failure to say when it is the file at `keep`.
std::string ExtractRun::settle(size_t step, size_t i, size_t& keep) {
  StepLedger& s = steps_[step];
  std::string path;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.files[i].status == FileStatus::kNone) return {};
    path = s.files[i].planned.file.path;
  }
  const std::string full = full_path(path);
  return claims_.with(path, [&](Claim& claim) {
    std::string first_error;
    bool replaced_older = false;
    const size_t older_step = claim.named_step, older_index = claim.named_index;
    {
      std::lock_guard<std::mutex> hold(s.lock);
      FileEntry& e = s.files[i];
      const bool owns_name = claim.names(step, i);
      if (i < keep) {
        if (e.status == FileStatus::kWaiting) {
          std::string error;
          if (claim.taken_later(step, i)) {
            drop_staged(e.staged);
            e.status = FileStatus::kDropped;
          } else if (replace_with_staged(e.staged, error)) {
            replaced_older = claim.named;
            e.status = FileStatus::kNamed;
            claim.name(step, i);
          } else {
            e.status = FileStatus::kFailed;
            e.error = std::string(s.set->name) + ": cannot write " + full + ": " + error;
            keep = i;
            s.first_failure = std::min(s.first_failure, i);
          }
        }
      } else if (e.status == FileStatus::kNamed) {
        if (owns_name) {
          // Only while it is still ours: another run into the same folder may
          // have put its own file under the name since.
          remove_if_still_ours(full, e.staged);
          claim.named = false;
        }
        e.status = FileStatus::kDropped;
      } else if (e.status == FileStatus::kWaiting) {
        drop_staged(e.staged);
        e.status = FileStatus::kDropped;
      }
      if (i == keep && e.status == FileStatus::kFailed) first_error = e.error;
    }
    // One step's lock at a time, always after the path's.
    if (replaced_older) steps_[older_step].drop(older_index);
    return first_error;
  });
}

}  // namespace

RunOutcome extract_sets(const Source& source, const Directory& dir,
                        const std::vector<const PictureSet*>& sets, const RunOptions& options,
                        ThreadPool& workers, Progress& progress) {
  ExtractRun run(source, dir, sets, options, workers, progress);
  return run.go();
}

}  // namespace orvalis::cli
