#pragma once
// Running sets: the one way every command decodes the pictures of its sets,
// side by side. The sets' steps are cut into parts (step_parts): the steps
// decoded whole go first, each one worker's from its start to its end, and
// the parts of the others after them, filling in beside. Each worker reads
// each archive through a stream of its own, opened on its first part there.
// What becomes of the pictures is the caller's: for each part it makes a
// sink and has the part decoded into it.
//
// The parts of a step end in any order, but the step's outcome is the one
// the whole step decoded in one go would have had: the first of its parts,
// in picture order, that did not end whole stands for the step (its
// extractor failed, or its sink refused a picture), and the parts after that
// one count for nothing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "extract/picture_sets.h"
#include "extract/worker_streams.h"

namespace orvalis {

class ThreadPool;

// One archive whose sets are run.
struct RunSource {
  OpenStream open;
  // What every part reads when the run is not side by side (one worker, or
  // no `open`); null: a stream is opened for it.
  Archive* shared = nullptr;
  const Directory* dir = nullptr;
  std::vector<const PictureSet*> sets;  // in menu order
  PictureLimits limits;
  bool pal0 = false;  // palette entry 0 of every picture as 01 01 01 (image/pal0_sink.h)
};

// A step of a source's set. The run's steps go source by source, each
// source's sets in their order, each set's steps in order.
struct RunStep {
  size_t source;
  size_t set;  // in the source's sets
  int step;    // in the set's steps
  const PictureSet* picture_set;
};

// A piece of one worker's work: a step, or a range of its pictures.
struct RunPart {
  size_t step;  // in SetRun::steps()
  PictureRange range;
};

enum class PartEnd : uint8_t {
  kWhole,     // every picture given and taken
  kFailed,    // the extractor failed: `result` and `failure` say how
  kRefused,   // the sink refused picture `refused`, which ended the part
  kUnopened,  // no stream could be opened over the archive
};

// How a part ended; for a step, how the part that stands for it ended.
struct PartOutcome {
  PartEnd end = PartEnd::kWhole;
  Result result = kOk;            // what the extractor answered
  Failure failure;                // what it noted
  uint64_t refused = UINT64_MAX;  // kRefused: the picture's index in its step
};

class SetRun {
 public:
  class Job;
  using Work = std::function<void(Job& job)>;

  // Every step of the sources' sets, cut into parts for `workers` workers.
  SetRun(std::vector<RunSource> sources, int workers);
  ~SetRun();
  SetRun(const SetRun&) = delete;
  SetRun& operator=(const SetRun&) = delete;

  // Runs `work` once for every part, on at most `most` of the pool's workers
  // (all when 0); without a pool, or with one worker, on this thread in
  // turn. With `after`, each worker that took part then runs after(worker)
  // once, until it returns: work handed back by the parts can be done there.
  void run(ThreadPool* pool, const Work& work, int most = 0,
           const std::function<void(int worker)>& after = nullptr);

  const std::vector<RunSource>& sources() const { return sources_; }
  const std::vector<RunStep>& steps() const { return steps_; }
  const std::vector<RunPart>& parts() const { return parts_; }
  // What became of part k, once it is over.
  const PartOutcome& part(size_t k) const { return outcomes_[k]; }
  // What became of the step, once its parts are over: the outcome of the
  // part that stands for it, or kWhole.
  PartOutcome step_outcome(size_t step) const;
  // The first source, in the run's order, over which some worker could
  // open no stream; SIZE_MAX when every part had one.
  size_t unopened_source() const;
  // take(k) for each part of the step that counts, in picture order: up to
  // and including the first one that did not end whole.
  void each_counted(size_t step, const std::function<void(size_t part)>& take) const;
  // The stream worker `worker` reads the source through, opened now when it
  // has none; null when it cannot be opened. Only on that worker.
  Archive* stream(int worker, size_t source);

  class Job {
   public:
    size_t part() const { return part_; }
    const RunPart& where() const { return run_.parts_[part_]; }
    const RunStep& step() const { return run_.steps_[where().step]; }
    const PictureSet& set() const { return *step().picture_set; }
    int worker() const { return worker_; }
    // The worker's stream over the step's archive; null when none could be
    // opened (the part then ends kUnopened, whatever is done with it).
    Archive* stream() const { return stream_; }
    // Decodes the part into `sink`, which sees its pictures in set order
    // from where().range.begin; answers what the extractor answered. Once.
    Result decode(PictureSink& sink);

   private:
    friend class SetRun;
    Job(SetRun& run, size_t part, int worker, Archive* stream)
        : run_(run), part_(part), worker_(worker), stream_(stream) {}
    SetRun& run_;
    size_t part_;
    int worker_;
    Archive* stream_;
  };

 private:
  void run_part(int worker, size_t k, const Work& work);

  std::vector<RunSource> sources_;
  std::vector<RunStep> steps_;
  std::vector<RunPart> parts_;                   // in the order they are taken
  std::vector<std::vector<size_t>> step_parts_;  // by step: its parts in picture order
  std::vector<PartOutcome> outcomes_;            // by part
  std::vector<WorkerStreams> streams_;           // by source
};

}  // namespace orvalis
