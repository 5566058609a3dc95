#include "inject/catalogue.h"

#include "image/bmp.h"
#include "inject/set_parts.h"

namespace orvalis::inject {

Result CatalogueSink::write(const Picture& p) {
  KnownPicture k;
  k.set = set_;
  k.name = p.name != nullptr ? p.name : "";
  k.width = p.width;
  k.height = p.height;
  k.depth = p.depth;
  k.origin = p.origin;
  if (bmp_check(p.palette, p.pixels, p.width, p.height, p.depth) == kOk &&
      (keep_ == nullptr || (*keep_)(k.name.c_str()))) {
    k.kept = true;
    if (p.depth < 16) k.palette.assign(p.palette, p.palette + bmp_palette_bytes(p.depth));
    k.pixels.assign(p.pixels, p.pixels + size_t(bmp_stride(p.width, p.depth)) * size_t(p.height));
  }
  if (hook_ != nullptr && *hook_) (*hook_)(*stream_, k, p);
  out_.push_back(std::move(k));
  return kOk;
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
  pool.each(parts.size(), [&](int worker, size_t k) {
    const PictureSet* set = sets[parts[k].set];
    const std::function<bool(const char*)> keep_here = [&](const char* name) {
      return !keep || keep(*set, name);
    };
    Archive* stream = streams.at(worker);
    if (stream == nullptr) {
      results[k] = kReadFailed;
      return;
    }
    CatalogueSink sink(set, found[k], &keep_here, &hook, stream);
    results[k] = run(*stream, *set, parts[k].step, parts[k].range, sink, failures[k]);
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
