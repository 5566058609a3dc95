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
                         const std::function<bool(const PictureSet&, const char*)>& keep) {
  Catalogue c;
  for (const PictureSet* set : sets) {
    CataloguedSet s;
    s.set = set;
    s.first = c.pictures.size();
    const std::function<bool(const char*)> keep_here = [&](const char* name) {
      return !keep || keep(*set, name);
    };
    CatalogueSink sink(set, c.pictures, &keep_here);
    s.result = run(archive, *set, sink);
    s.count = c.pictures.size() - s.first;
    c.sets.push_back(s);
  }
  return c;
}

}  // namespace orvalis::inject
