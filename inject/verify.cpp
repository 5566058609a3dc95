#include "inject/verify.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "image/bmp.h"
#include "inject/set_parts.h"

namespace orvalis::inject {

namespace {

// Plain words for how `p` differs from what `e` promised; "" when it does not.
std::string difference(const Expectation& e, const Picture& p) {
  if (p.width != e.width || p.height != e.height || p.depth != e.depth)
    return e.file + ": comes back from the new archive in another size or depth";
  if (p.depth < 16 && !std::equal(e.palette->begin(), e.palette->end(), p.palette)) {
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
        const uint32_t x = b * 8 / (p.depth == 24 ? 24 : p.depth);
        return e.file + ": pixel (" + std::to_string(x) + ", " + std::to_string(y) +
               ") comes back from the new archive other than it was given";
      }
  }
  return "";
}

// One part of a set run: each expected picture it gives, the first time,
// held against its expectation.
class VerifySink : public PictureSink {
 public:
  VerifySink(const std::vector<Expectation>& expected, const std::map<std::string, size_t>& names)
      : expected_(expected), names_(names) {}

  Result write(const Picture& p) override {
    auto it = names_.find(p.name != nullptr ? p.name : "");
    if (it == names_.end() || !seen_.insert(it->second).second) return kOk;
    met.push_back({it->second, difference(expected_[it->second], p)});
    return kOk;
  }

  struct Met {
    size_t expectation;
    std::string failure;  // "" when it came back as expected
  };
  std::vector<Met> met;  // in the order given

 private:
  const std::vector<Expectation>& expected_;
  const std::map<std::string, size_t>& names_;
  std::set<size_t> seen_;
};

}  // namespace

std::string verify_pictures(Archive& data, const std::vector<Expectation>& expected,
                            const SetRunner& run, const Pool& pool) {
  // By set, in menu order: the picture names to their expectations.
  std::map<const PictureSet*, std::map<std::string, size_t>> by_set;
  for (size_t i = 0; i < expected.size(); ++i) by_set[expected[i].set][expected[i].name] = i;
  std::vector<const PictureSet*> sets;
  std::vector<const std::map<std::string, size_t>*> names;
  for (const auto& [set, of_set] : by_set) {
    sets.push_back(set);
    names.push_back(&of_set);
  }
  const std::vector<SetPart> parts = set_parts(sets, pool.parallel() ? pool.workers : 1);
  std::vector<std::unique_ptr<VerifySink>> sinks;
  for (const SetPart& part : parts)
    sinks.push_back(std::make_unique<VerifySink>(expected, *names[part.set]));
  std::vector<Result> results(parts.size(), kOk);
  WorkerStreams streams(pool, data);
  pool.each(parts.size(), [&](int worker, size_t k) {
    Archive* stream = streams.at(worker);
    Failure failure;
    results[k] = stream == nullptr ? kReadFailed
                                   : run(*stream, *sets[parts[k].set], parts[k].step,
                                         parts[k].range, *sinks[k], failure);
  });
  // In menu order, the first failure.
  std::vector<char> seen(expected.size(), 0);
  for (size_t i = 0; i < sets.size(); ++i) {
    const PictureSet* set = sets[i];
    std::string failure;
    bool failed = false;
    each_seen_part(parts, results, i, [&](size_t k) {
      for (const VerifySink::Met& m : sinks[k]->met) {
        if (seen[m.expectation]) continue;
        seen[m.expectation] = 1;
        if (failure.empty()) failure = m.failure;
      }
      failed = failed || results[k] != kOk;
    });
    if (!failure.empty()) return failure;
    if (failed) {
      // The set's extractor found no longer what it looks for (the field
      // icons' marker is the first colours of a palette, say): name the edits.
      std::string edits;
      size_t named = 0;
      for (const Expectation& e : expected)
        if (e.set == set && named++ < 3) edits += (edits.empty() ? "" : ", ") + e.file;
      if (named > 3) edits += ", ...";
      return std::string(set->name) + " can no longer be extracted from the new archive with " +
             "the changes of " + edits;
    }
    for (const auto& [name, e] : *names[i])
      if (!seen[e])
        return expected[e].file + ": the extractor no longer finds " + name + " in the new archive";
  }
  return "";
}

}  // namespace orvalis::inject
