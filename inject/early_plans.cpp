#include "image/bmp.h"
#include "inject/inject.h"

namespace orvalis::inject {

EarlyPlans::EarlyPlans(Candidates candidates, Reader read, const InjectOptions& options)
    : candidates_(std::move(candidates)), read_(std::move(read)), options_(options) {}

PictureHook EarlyPlans::hook() {
  return [this](Archive& stream, KnownPicture& known, const Picture& p, bool hand_back) {
    HookJob job;
    std::vector<size_t> files;
    candidates_(*known.set, known.name, files);
    if (files.empty()) return job;
    // The picture as extract writes it: its palette kept, its raster read
    // where the extractor holds it (or a copy of it, for a job).
    KnownPicture k;
    k.set = known.set;
    k.name = known.name;
    k.width = known.width;
    k.height = known.height;
    k.depth = known.depth;
    k.origin = known.origin;
    k.kept = bmp_check(p.palette, p.pixels, p.width, p.height, p.depth) == kOk;
    if (k.kept && p.depth < 16) k.palette.assign(p.palette, p.palette + bmp_palette_bytes(p.depth));
    // A plan for each file, made here or by the job; each has its place
    // already, which the other workers leave alone.
    std::vector<FilePlan*> places;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      for (size_t file : files) {
        known.notes.push_back(plans_.size());
        plans_.emplace_back().file = file;
        places.push_back(&plans_.back());
      }
    }
    const auto plan = [this](Archive& from, const KnownPicture& picture, const uint8_t* pixels,
                             FilePlan& f) {
      const size_t file = f.file;
      PictureFile edited;
      if (!read_(file, picture, edited, f.outcome.why))
        f.unread = true;
      else
        f = plan_file(from, picture, pixels, edited, options_);
      f.file = file;
    };
    if (!hand_back) {
      for (FilePlan* f : places) plan(stream, k, p.pixels, *f);
      return job;
    }
    if (k.kept)
      k.pixels.assign(p.pixels, p.pixels + size_t(bmp_stride(p.width, p.depth)) * size_t(p.height));
    job = [plan, k = std::move(k), places = std::move(places)](Archive& from) {
      for (FilePlan* f : places) plan(from, k, k.pixels.data(), *f);
    };
    return job;
  };
}

FilePlan* EarlyPlans::find(const KnownPicture& picture, size_t file) {
  for (size_t n : picture.notes)
    if (n < plans_.size() && plans_[n].file == file) return &plans_[n];
  return nullptr;
}

}  // namespace orvalis::inject
