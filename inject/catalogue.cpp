#include "inject/catalogue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "image/bmp.h"
#include "inject/recent_reads.h"
#include "inject/set_parts.h"

namespace orvalis::inject {

namespace {

// The jobs the hook hands back, taken by the workers once every set has a
// worker; they wait for more until the last set is decoded.
class Later {
 public:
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
    k.look = picture_look(p.palette, p.pixels, p.width, p.height, p.depth);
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

Catalogue make_catalogue(Archive& archive, const std::vector<const PictureSet*>& sets,
                         const SetRunner& run,
                         const std::function<bool(const PictureSet&, const char*)>& keep,
                         const Pool& pool, const PictureHook& hook) {
  const std::vector<SetPart> parts = set_parts(sets, pool.parallel() ? pool.workers : 1);
  std::vector<std::vector<KnownPicture>> found(parts.size());
  std::vector<Result> results(parts.size(), kOk);
  std::vector<Failure> failures(parts.size());
  WorkerStreams streams(pool, archive);
  // Each worker's stream keeps its last blocks: a picture's stored bytes,
  // read again to plan its edit, come from the block it was decoded from.
  std::vector<std::unique_ptr<RecentReads>> recent(size_t(std::max(1, pool.workers)));
  // A set decoded whole by one worker goes first; its picture hook hands
  // its work back, to the workers that have no set left to decode (one task
  // each after the parts).
  const bool hand_back = pool.parallel() && hook;
  std::vector<size_t> order;
  for (int split = 0; split < 2; ++split)
    for (size_t k = 0; k < parts.size(); ++k)
      if (!parts[k].range.whole() == (split == 1)) order.push_back(k);
  Later later(parts.size());
  std::function<void(HookJob)> add = [&later](HookJob job) { later.add(std::move(job)); };
  const size_t helpers = hand_back ? size_t(pool.workers) : 0;
  pool.each(parts.size() + helpers, [&](int worker, size_t n) {
    if (n >= parts.size()) return later.work(streams.at(worker));
    const size_t k = order[n];
    struct Done {
      Later& later;
      ~Done() { later.part_done(); }
    } done{later};
    const PictureSet* set = sets[parts[k].set];
    const std::function<bool(const char*)> keep_here = [&](const char* name) {
      return !keep || keep(*set, name);
    };
    Archive* from = streams.at(worker);
    if (from == nullptr) {
      results[k] = kReadFailed;
      return;
    }
    std::unique_ptr<RecentReads>& stream = recent[size_t(worker)];
    if (!stream) stream = std::make_unique<RecentReads>(*from);
    const bool whole = parts[k].range.whole();
    CatalogueSink sink(set, found[k], &keep_here, &hook, stream.get(), hand_back && whole, &add);
    results[k] = run(*stream, *set, parts[k].step, parts[k].range, sink, failures[k]);
    sink.flush();
  });
  Catalogue c;
  for (size_t i = 0; i < sets.size(); ++i) {
    CataloguedSet s{sets[i], kOk, {}, c.pictures.size(), 0};
    each_seen_part(parts, results, i, [&](size_t k) {
      for (KnownPicture& known : found[k]) c.pictures.push_back(std::move(known));
      if (results[k] == kOk) return;
      s.result = kReported;
      s.failures.push_back(failures[k]);
    });
    s.count = c.pictures.size() - s.first;
    c.sets.push_back(std::move(s));
  }
  return c;
}

}  // namespace orvalis::inject
