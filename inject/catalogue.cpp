#include "inject/catalogue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "extract/set_run.h"
#include "image/bmp.h"
#include "inject/recent_reads.h"

namespace orvalis::inject {

namespace {

// The jobs the hook hands back, taken by the workers once every set has a
// worker; they wait for more until the last set is decoded.
class Later {
 public:
  // parts must equal the number of part_done calls to come: one too few and the helpers wait for
  // ever.
  explicit Later(size_t parts) : parts_left_(parts) {}
  void add(HookJob job) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      jobs_.push_back(std::move(job));
    }
    more_.notify_one();
  }
  void part_done() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      --parts_left_;
    }
    more_.notify_all();
  }
  // Runs jobs until none is left and no set is being decoded.
  void work(Archive* stream) {
    for (;;) {
      HookJob job;
      {
        std::unique_lock<std::mutex> hold(lock_);
        more_.wait(hold, [this] { return !jobs_.empty() || parts_left_ == 0; });
        // Woken with an empty queue means parts_left_ is 0. A part flushes its jobs before it
        // counts itself done, so nothing can follow.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      if (stream != nullptr) job(*stream);
    }
  }

 private:
  std::mutex lock_;
  std::condition_variable more_;
  std::deque<HookJob> jobs_;
  size_t parts_left_;
};

}  // namespace

Result CatalogueSink::write(const Picture& p) {
  KnownPicture k;
  k.set = set_;
  k.name = p.name != nullptr ? p.name : "";
  k.width = p.width;
  k.height = p.height;
  k.depth = p.depth;
  k.origin = p.origin;
  k.structure.assign(p.structure, p.structure + p.structure_spans);
  const bool picture = bmp_check(p.palette, p.pixels, p.width, p.height, p.depth) == kOk;
  if (picture) {
    if (p.depth <= 8) k.uses = entries_used(p.pixels, p.width, p.height, p.depth);
    k.look = picture_look(p.palette, p.pixels, p.width, p.height, p.depth,
                          p.depth <= 8 ? &k.uses : nullptr);
  }
  if (picture && (keep_ == nullptr || (*keep_)(k.name.c_str()))) {
    k.kept = true;
    if (p.depth < 16) k.palette.assign(p.palette, p.palette + bmp_palette_bytes(p.depth));
    k.pixels.assign(p.pixels, p.pixels + size_t(bmp_stride(p.width, p.depth)) * size_t(p.height));
  }
  if (hook_ != nullptr && *hook_) {
    HookJob job = (*hook_)(*stream_, k, p, hand_back_);
    if (job) {
      batch_.push_back(std::move(job));
      batch_bytes_ += uint64_t(bmp_stride(p.width, p.depth)) * uint64_t(std::max(0, p.height));
      if (batch_.size() >= kBatchJobs || batch_bytes_ >= kBatchBytes) flush();
    }
  }
  out_.push_back(std::move(k));
  return kOk;
}

void CatalogueSink::flush() {
  if (batch_.empty()) return;
  (*later_)([jobs = std::move(batch_)](Archive& stream) {
    for (const HookJob& job : jobs) job(stream);
  });
  batch_.clear();
  batch_bytes_ = 0;
}

RunSource set_source(Archive& archive, const Decoding& decoding,
                     const std::vector<const PictureSet*>& sets, const Pool& pool) {
  RunSource from;
  from.open = pool.open;
  from.shared = &archive;
  from.dir = decoding.dir;
  from.sets = sets;
  from.pal0 = decoding.pal0;
  return from;
}

Catalogue make_catalogue(Archive& archive, const Decoding& decoding,
                         const std::vector<const PictureSet*>& sets,
                         const std::function<bool(const PictureSet&, const char*)>& keep,
                         const Pool& pool, const PictureHook& hook) {
  // Each worker's stream keeps its last blocks: a picture's stored bytes,
  // read again to plan its edit, come from the block it was decoded from,
  // and each part of a step decoded in parts reads the step's shared block
  // once.
  RecentReads shared(archive);
  RunSource from = set_source(shared, decoding, sets, pool);
  if (from.open)
    from.open = [open = pool.open]() -> std::unique_ptr<Archive> {
      std::unique_ptr<Archive> stream = open();
      if (!stream) return nullptr;
      return std::make_unique<RecentReads>(std::move(stream));
    };
  SetRun run({std::move(from)}, pool.parallel() ? pool.workers() : 1);
  std::vector<std::vector<KnownPicture>> found(run.parts().size());
  // A set decoded whole by one worker goes first; its picture hook hands
  // its work back, to the workers that have no set left to decode.
  const bool hand_back = pool.parallel() && hook;
  Later later(run.parts().size());
  std::function<void(HookJob)> add = [&later](HookJob job) { later.add(std::move(job)); };
  const auto decode = [&](SetRun::Job& job) {
    struct Done {
      Later& later;
      ~Done() { later.part_done(); }
    } done{later};
    const PictureSet* set = &job.set();
    const std::function<bool(const char*)> keep_here = [&](const char* name) {
      return !keep || keep(*set, name);
    };
    if (job.stream() == nullptr) return;
    CatalogueSink sink(set, found[job.part()], &keep_here, &hook, job.stream(),
                       hand_back && job.where().range.whole(), &add);
    job.decode(sink);
    sink.flush();
  };
  const auto help = [&](int worker) { later.work(run.stream(worker, 0)); };
  run.run(pool.threads, decode, 0, hand_back ? std::function<void(int)>(help) : nullptr);

  Catalogue c;
  for (size_t i = 0; i < sets.size(); ++i) {
    CataloguedSet s{sets[i], kOk, {}, c.pictures.size(), 0};
    for (size_t n = 0; n < run.steps().size(); ++n) {
      if (run.steps()[n].set != i) continue;
      run.each_counted(n, [&](size_t k) {
        for (KnownPicture& known : found[k]) c.pictures.push_back(std::move(known));
      });
      const PartOutcome ended = run.step_outcome(n);
      if (ended.end == PartEnd::kWhole) continue;
      s.result = kReported;
      s.failures.push_back(ended.failure);
    }
    s.count = c.pictures.size() - s.first;
    c.sets.push_back(std::move(s));
  }
  return c;
}

}  // namespace orvalis::inject
