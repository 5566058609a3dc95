/*
 * Builds the sample archive on the first call, reads its directory table and makes a catalogue
 * from that table and the whole list of picture sets.
 */
#include "fuzz/sample_catalogue.h"

#include "extract/picture_sets.h"
#include "tools/builder/sample.h"

namespace orvalis::fuzz {

const SampleCatalogue& sample_catalogue() {
  // Allocated once and not deleted, so the returned reference stays valid until the program ends.
  static const SampleCatalogue* made = [] {
    auto* s = new SampleCatalogue;
    builder::ArchiveBuilder archive;
    builder::build_sample(archive);
    s->bytes = archive.bytes();
    MemoryArchive a(s->bytes.data(), s->bytes.size());
    read_dirtable(a, s->dir.data(), kDirectoryEntries);
    std::vector<const PictureSet*> sets;
    for (const PictureSet* p = picture_sets_begin(); p != picture_sets_end(); ++p)
      sets.push_back(p);
    s->catalogue = inject::make_catalogue(a, {&s->dir, false}, sets, nullptr);
    return s;
  }();
  return *made;
}

}  // namespace orvalis::fuzz
