#include "inject/verify.h"

#include <algorithm>
#include <map>
#include <memory>

#include "image/bmp.h"

namespace orvalis::inject {

namespace {

class VerifySink : public PictureSink {
 public:
  explicit VerifySink(std::map<std::string, const Expectation*> expected)
      : expected_(std::move(expected)) {}

  Result write(const Picture& p) override {
    auto it = expected_.find(p.name != nullptr ? p.name : "");
    if (it == expected_.end() || it->second == nullptr) return kOk;
    const Expectation& e = *it->second;
    it->second = nullptr;  // seen
    if (!failure.empty()) return kOk;
    if (p.width != e.width || p.height != e.height || p.depth != e.depth) {
      failure = e.file + ": comes back from the new archive in another size or depth";
      return kOk;
    }
    if (p.depth < 16 && !std::equal(e.palette->begin(), e.palette->end(), p.palette)) {
      size_t i = 0;
      while (p.palette[i] == (*e.palette)[i]) ++i;
      failure = e.file + ": palette entry " + std::to_string(i / 4) +
                " comes back from the new archive other than it was given";
      return kOk;
    }
    const uint32_t stride = bmp_stride(p.width, p.depth);
    if (std::equal(e.pixels->begin(), e.pixels->end(), p.pixels)) return kOk;
    for (int32_t y = 0; y < p.height; ++y) {
      const uint8_t* got = p.pixels + size_t(y) * stride;
      const uint8_t* want = e.pixels->data() + size_t(y) * stride;
      for (uint32_t b = 0; b < stride; ++b)
        if (got[b] != want[b]) {
          const uint32_t x = b * 8 / (p.depth == 24 ? 24 : p.depth);
          failure = e.file + ": pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                    ") comes back from the new archive other than it was given";
          return kOk;
        }
    }
    return kOk;
  }

  // The first expected picture not seen, or null.
  const Expectation* missing() const {
    for (const auto& [name, e] : expected_)
      if (e != nullptr) return e;
    return nullptr;
  }

  std::string failure;

 private:
  std::map<std::string, const Expectation*> expected_;
};

}  // namespace

std::string verify_pictures(Archive& data, const std::vector<Expectation>& expected,
                            const SetRunner& run, const Pool& pool) {
  std::map<const PictureSet*, std::map<std::string, const Expectation*>> by_set;
  for (const Expectation& e : expected) by_set[e.set][e.name] = &e;
  std::vector<const PictureSet*> sets;
  std::vector<std::unique_ptr<VerifySink>> sinks;
  for (auto& [set, names] : by_set) {
    sets.push_back(set);
    sinks.push_back(std::make_unique<VerifySink>(std::move(names)));
  }
  std::vector<Result> results(sets.size(), kOk);
  WorkerStreams streams(pool, data);
  pool.each(sets.size(), [&](int worker, size_t i) {
    Archive* stream = streams.at(worker);
    results[i] = stream == nullptr ? kReadFailed : run(*stream, *sets[i], *sinks[i]);
  });
  // In menu order, the first failure.
  for (size_t i = 0; i < sets.size(); ++i) {
    const PictureSet* set = sets[i];
    const VerifySink& sink = *sinks[i];
    const Result result = results[i];
    if (!sink.failure.empty()) return sink.failure;
    if (result != kOk) {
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
    if (const Expectation* e = sink.missing())
      return e->file + ": the extractor no longer finds " + e->name + " in the new archive";
  }
  return "";
}

}  // namespace orvalis::inject
