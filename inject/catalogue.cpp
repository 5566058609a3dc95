#include "inject/catalogue.h"

#include "image/bmp.h"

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
  out_.push_back(std::move(k));
  return kOk;
}

Catalogue make_catalogue(Archive& archive, const std::vector<const PictureSet*>& sets,
                         const SetRunner& run,
                         const std::function<bool(const PictureSet&, const char*)>& keep,
                         const Pool& pool) {
  std::vector<std::vector<KnownPicture>> found(sets.size());
  std::vector<Result> results(sets.size(), kOk);
  WorkerStreams streams(pool, archive);
  pool.each(sets.size(), [&](int worker, size_t i) {
    const PictureSet* set = sets[i];
    const std::function<bool(const char*)> keep_here = [&](const char* name) {
      return !keep || keep(*set, name);
    };
    Archive* stream = streams.at(worker);
    if (stream == nullptr) {
      results[i] = kReadFailed;
      return;
    }
    CatalogueSink sink(set, found[i], &keep_here);
    results[i] = run(*stream, *set, sink);
  });
  Catalogue c;
  for (size_t i = 0; i < sets.size(); ++i) {
    c.sets.push_back({sets[i], results[i], c.pictures.size(), found[i].size()});
    for (KnownPicture& k : found[i]) c.pictures.push_back(std::move(k));
  }
  return c;
}

}  // namespace orvalis::inject
