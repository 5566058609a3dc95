#include "fuzz/sample_catalogue.h"

#include "extract/picture_sets.h"
#include "tools/builder/sample.h"

namespace orvalis::fuzz {

const SampleCatalogue& sample_catalogue() {
  static const SampleCatalogue* made = [] {
    auto* s = new SampleCatalogue;
    builder::ArchiveBuilder archive;
    builder::build_sample(archive);
    s->bytes = archive.bytes();
    MemoryArchive a(s->bytes.data(), s->bytes.size());
    read_dirtable(a, s->dir.data(), kDirectoryEntries);
    const Directory* dir = &s->dir;
    s->run = [dir](Archive& from, const PictureSet& set, int step, PictureRange range,
                   PictureSink& sink, Failure& failure) {
      Extraction x{from, sink};
      x.range = range;
      const Result result = extract_step(x, *dir, set.steps[step]);
      failure = x.failure;
      return result;
    };
    std::vector<const PictureSet*> sets;
    for (const PictureSet* p = picture_sets_begin(); p != picture_sets_end(); ++p)
      sets.push_back(p);
    s->catalogue = inject::make_catalogue(a, sets, s->run, nullptr);
    return s;
  }();
  return *made;
}

}  // namespace orvalis::fuzz
