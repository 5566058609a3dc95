/*
 * Decodes the sets again from the new archive and compares what comes out with what the edits
 * promised or the catalogue recorded. verify_pictures builds lookup tables for each set, then
 * gives every part of the run a sink of its own, so that jobs record their findings in separate
 * lists. Once the run has returned, the lists are read in menu order and the first failure becomes
 * the answer, "" meaning none. A picture that fails to appear shows only at that stage, as an
 * index absent from those seen.
 */
#include "inject/verify.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "extract/set_run.h"
#include "image/bmp.h"
#include "inject/picture_look.h"

namespace orvalis::inject {

namespace {

// Plain words for how `p` differs from what `e` promised; "" when it does not.
std::string difference(const Expectation& e, const Picture& p) {
  // This comes first because the comparisons below take their lengths from one side and read the
  // other by them; unequal sizes would run past a buffer.
  if (p.width != e.width || p.height != e.height || p.depth != e.depth)
    return e.file + ": comes back from the new archive in another size or depth";
  if (p.depth < 16 && !std::equal(e.palette->begin(), e.palette->end(), p.palette)) {
    // The search needs no bound, as a difference is known to exist. Four bytes make an entry, so
    // byte 22 names entry 5.
    size_t i = 0;
    while (p.palette[i] == (*e.palette)[i]) ++i;
    return e.file + ": palette entry " + std::to_string(i / 4) +
           " comes back from the new archive other than it was given";
  }
  const uint32_t stride = bmp_stride(p.width, p.depth);
  if (std::equal(e.pixels->begin(), e.pixels->end(), p.pixels)) return "";
  for (int32_t y = 0; y < p.height; ++y) {
    const uint8_t* got = p.pixels + size_t(y) * stride;
    const uint8_t* want = e.pixels->data() + size_t(y) * stride;
    for (uint32_t b = 0; b < stride; ++b)
      if (got[b] != want[b]) {
        // Gives the first pixel the byte holds: at 4 bits byte 3 gives 6, even if pixel 7 is the
        // one that differs; at 24 bits bytes 36 to 38 give 12.
        const uint32_t x = b * 8 / (p.depth == 24 ? 24 : p.depth);
        return e.file + ": pixel (" + std::to_string(x) + ", " + std::to_string(y) +
               ") comes back from the new archive other than it was given";
      }
  }
  return "";
}

// What each picture of a set must be: its expectation, or the digest of
// what it must show.
struct SetChecks {
  std::map<std::string, size_t> pictures;  // name -> in Catalogue::pictures, the first
  std::map<size_t, size_t> expectations;   // picture -> expectation
};

// One part of a set run: each picture it gives, the first time, held
// against what it must be.
class VerifySink : public PictureSink {
 public:
  // The arguments are held by reference, so the tables built in verify_pictures must stay in place
  // until the run is over.
  VerifySink(const Catalogue& c, const std::vector<Expectation>& expected,
             const std::map<size_t, uint64_t>& looks, const SetChecks& checks,
             const std::function<std::string(size_t)>& name)
      : c_(c), expected_(expected), looks_(looks), checks_(checks), name_(name) {}

  // Returns kOk even for a mismatch, which is only recorded: an error here would be the sink's,
  // not the extractor's.
  Result write(const Picture& p) override {
    const std::string n = p.name != nullptr ? p.name : "";
    auto it = checks_.pictures.find(n);
    if (it == checks_.pictures.end()) {
      // SIZE_MAX stands for no catalogue index, and keeps such a finding out of the duplicate
      // filter later.
      met.push_back({SIZE_MAX, "the new archive gives a picture SOURCE does not: " + n});
      return kOk;
    }
    const size_t k = it->second;
    if (!seen_.insert(k).second) return kOk;
    if (auto e = checks_.expectations.find(k); e != checks_.expectations.end()) {
      met.push_back({k, difference(expected_[e->second], p)});
      return kOk;
    }
    auto l = looks_.find(k);
    // A digest given in `touched` takes precedence over the one the catalogue holds.
    const uint64_t want = l != looks_.end() ? l->second : c_.pictures[k].look;
    // The check stands before the digest so that a picture it refuses is never hashed.
    const bool ok = bmp_check(p.palette, p.pixels, p.width, p.height, p.depth) == kOk &&
                    picture_look(p.palette, p.pixels, p.width, p.height, p.depth) == want;
    met.push_back({k, ok ? ""
                         : name_(k) + ": comes back from the new archive changed, though " +
                               "no edit was to change it"});
    return kOk;
  }

  struct Met {
    size_t picture;
    std::string failure;  // "" when it came back as it must
  };
  std::vector<Met> met;  // in the order given

 private:
  const Catalogue& c_;
  const std::vector<Expectation>& expected_;
  const std::map<size_t, uint64_t>& looks_;
  const SetChecks& checks_;
  const std::function<std::string(size_t)>& name_;
  std::set<size_t> seen_;
};

}  // namespace

std::string verify_pictures(Archive& data, const Catalogue& catalogue,
                            const std::vector<const PictureSet*>& sets,
                            const std::vector<Expectation>& expected,
                            const std::vector<std::pair<size_t, uint64_t>>& touched,
                            const std::function<std::string(size_t)>& name,
                            const Decoding& decoding, const Pool& pool) {
  std::vector<SetChecks> checks(sets.size());
  std::vector<const CataloguedSet*> catalogued(sets.size(), nullptr);
  // A set the catalogue lacks keeps nullptr and an empty name table, so any picture it gives
  // counts as unexpected.
  for (size_t i = 0; i < sets.size(); ++i)
    for (const CataloguedSet& s : catalogue.sets)
      if (s.set == sets[i]) catalogued[i] = &s;
  for (size_t i = 0; i < sets.size(); ++i) {
    if (catalogued[i] == nullptr) continue;
    for (size_t k = catalogued[i]->first; k < catalogued[i]->first + catalogued[i]->count; ++k)
      checks[i].pictures.emplace(catalogue.pictures[k].name, k);
  }
  for (size_t e = 0; e < expected.size(); ++e)
    for (size_t i = 0; i < sets.size(); ++i)
      if (sets[i] == expected[e].set) checks[i].expectations[expected[e].picture] = e;
  const std::map<size_t, uint64_t> looks(touched.begin(), touched.end());
  SetRun run({set_source(data, decoding, sets, pool)}, pool.parallel() ? pool.workers() : 1);
  std::vector<std::unique_ptr<VerifySink>> sinks;
  for (const RunPart& part : run.parts())
    sinks.push_back(std::make_unique<VerifySink>(catalogue, expected, looks,
                                                 checks[run.steps()[part.step].set], name));
  run.run(pool.threads, [&](SetRun::Job& job) {
    if (job.stream() != nullptr) job.decode(*sinks[job.part()]);
  });
  // In menu order, the first failure.
  std::set<size_t> seen;
  for (size_t i = 0; i < sets.size(); ++i) {
    const PictureSet* set = sets[i];
    std::string failure;
    bool failed = false;
    for (size_t n = 0; n < run.steps().size(); ++n) {
      if (run.steps()[n].set != i) continue;
      run.each_counted(n, [&](size_t k) {
        for (const VerifySink::Met& m : sinks[k]->met) {
          // Each sink filters repeats only within its own part; this does it across parts. A
          // picture that came back right is entered too, since the search for missing ones relies
          // on it.
          if (m.picture != SIZE_MAX && !seen.insert(m.picture).second) continue;
          if (failure.empty()) failure = m.failure;
        }
      });
      failed = failed || run.step_outcome(n).end != PartEnd::kWhole;
    }
    // A picture known to be wrong says more than a stopped extractor, so it is reported first.
    if (!failure.empty()) return failure;
    // A set SOURCE cannot extract whole stops where it stopped there.
    const bool whole_in_source = catalogued[i] != nullptr && catalogued[i]->result == kOk;
    if (failed && whole_in_source) {
      // The set's extractor found no longer what it looks for (the field
      // icons' marker is the first colours of a palette, say): name the edits.
      std::string edits;
      // Counts on past the three names listed: four edits leave 4 here and end the list in ",
      // ...", three leave 3 and do not.
      size_t named = 0;
      for (const Expectation& e : expected)
        if (e.set == set && named++ < 3) edits += (edits.empty() ? "" : ", ") + e.file;
      if (named > 3) edits += ", ...";
      return std::string(set->name) + " can no longer be extracted from the new archive" +
             (edits.empty() ? std::string() : " with the changes of " + edits);
    }
    // Where the source itself gave only part of the set, a missing picture proves nothing.
    if (!whole_in_source) continue;
    // Goes through the map in order of name, so of several missing pictures the first by name is
    // reported, not the first in the catalogue.
    for (const auto& [n, k] : checks[i].pictures)
      if (seen.count(k) == 0) {
        auto e = checks[i].expectations.find(k);
        return (e != checks[i].expectations.end() ? expected[e->second].file : name(k)) +
               ": the extractor no longer finds " + n + " in the new archive";
      }
  }
  return "";
}

}  // namespace orvalis::inject
