/*
 * Runs the extractors without writing anything, to learn which files a run would produce. survey
 * lists the steps of the chosen sets and hands them to the workers; run_step drives each one into
 * a CountingSink, which notes its pictures. When the workers are done, the lists are joined in
 * step order and files that a later one replaces are marked. Callers that go through run_step with
 * the same limits meet the pictures under the same conditions.
 */
#include "cli/plan.h"

#include <cstring>
#include <map>
#include <memory>

#include "cli/workers.h"
#include "image/encode.h"

namespace orvalis::cli {

namespace {

// Field icons and the soldier and general sprites are drawn over palette
// entry 0; every other set uses it as a colour like any other.
constexpr const char* kBackgroundZeroSets[] = {"field", "soldiers", "generals"};

// The list it appends to belongs to one step, so no lock is needed.
class CountingSink : public PictureSink {
 public:
  CountingSink(size_t step, const PictureSet& set, const OutputOptions& options,
               std::vector<PlannedFile>& files)
      : step_(step), set_(set), options_(options), files_(files) {}

  Result write(const Picture& p) override {
    PlannedFile f;
    f.step = step_;
    f.picture_name = p.name != nullptr ? p.name : "";
    f.path = output_path(set_, f.picture_name, options_);
    f.width = p.width;
    f.height = p.height;
    f.depth = p.depth;
    f.origin = p.origin;
    // The BMP size is worked out for PNG as well, because 0 is how a picture that makes no file
    // shows itself; valid has to be set before the size is cleared below.
    f.bytes = bmp_file_bytes(p);
    f.valid = f.bytes != 0 && safe_file_name(p.name);
    if (options_.format != Format::kBmp) f.bytes = 0;  // known once encoded
    files_.push_back(std::move(f));
    // The writing sink goes on after a picture it cannot write; so does this.
    return kOk;
  }

 private:
  size_t step_;
  const PictureSet& set_;
  const OutputOptions& options_;
  std::vector<PlannedFile>& files_;
};

}  // namespace

bool safe_file_name(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strpbrk(name, "/\\:") == nullptr;
}

std::string output_path(const PictureSet& set, const std::string& picture_name,
                        const OutputOptions& options) {
  std::string file = picture_name;
  if (options.format == Format::kPng) {
    // Only the last ending is replaced: A.B.BMP becomes A.B.PNG.
    const size_t dot = picture_name.find_last_of('.');
    file = (dot == std::string::npos ? picture_name : picture_name.substr(0, dot)) + ".PNG";
  }
  return options.flat ? file : std::string(set.name) + "/" + file;
}

// There is no lock, so each worker must pass its own number, below the count given to the
// constructor. A failed open leaves the slot null, and the next call tries again.
Archive* Streams::at(int worker) {
  std::unique_ptr<Archive>& stream = streams_[size_t(worker)];
  if (!stream) stream = source_.open_stream();
  return stream.get();
}

Result run_step(Archive& archive, const Directory& dir, const PlannedStep& step,
                const PictureLimits& limits, PictureSink& sink, std::vector<Reported>* capture) {
  // run_set takes a whole set, so it gets a copy cut down to the one step.
  PictureSet single = *step.set;
  single.step_count = 1;
  single.steps[0] = step.set->steps[step.step];
  Extraction x{archive, sink, limits};
  ReportContext context(step.set->name, capture);
  const Result result = run_set(x, dir, single);
  // The refusal is complete only after run_set, so it is attached afterwards to the reports with
  // the same bank tag.
  if (x.refusal.refused && capture != nullptr)
    for (Reported& r : *capture)
      if (r.code == kNotSupported && r.tag == x.refusal.bank) r.refusal = x.refusal;
  return result;
}

bool background_is_index_zero(const PictureSet& set) {
  for (const char* name : kBackgroundZeroSets)
    if (std::strcmp(set.name, name) == 0) return true;
  return false;
}

bool survey(const Source& source, const Directory& dir, const std::vector<const PictureSet*>& sets,
            const OutputOptions& options, Workers& workers, Plan& plan, std::string& why) {
  plan = Plan{};
  for (const PictureSet* set : sets)
    for (int i = 0; i < set->step_count; ++i) {
      PlannedStep step;
      step.set = set;
      step.step = i;
      plan.steps.push_back(std::move(step));
    }

  // One list per step keeps the workers apart and lets the files be joined in step order,
  // whichever step finishes first.
  std::vector<std::vector<PlannedFile>> found(plan.steps.size());
  Streams streams(source, workers.size());
  // Not vector<bool>, whose packed bits two workers could not set at the same time without a race.
  std::vector<char> unopened(size_t(workers.size()), 0);
  workers.run(plan.steps.size(), [&](int worker, size_t index) {
    PlannedStep& step = plan.steps[index];
    Archive* stream = streams.at(worker);
    if (stream == nullptr) {
      unopened[size_t(worker)] = 1;
      step.result = kReported;
      return;
    }
    CountingSink sink(index, *step.set, options, found[index]);
    step.result = run_step(*stream, dir, step, options.limits, sink, &step.reported);
  });
  for (char failed : unopened) {
    if (failed) {
      why = "cannot open " + source.path;
      return false;
    }
  }

  // Steps with 3 and 2 files get first 0, count 3 and first 3, count 2.
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    PlannedStep& step = plan.steps[i];
    step.first = plan.files.size();
    step.count = found[i].size();
    for (PlannedFile& f : found[i]) plan.files.push_back(std::move(f));
  }
  // Of pictures with one path the last wins, as when they are written in turn.
  std::map<std::string, size_t> last;
  // If files 4 and 9 share a path, 4 is marked and the map moves on to 9, so a third at 12 would
  // mark 9. Files of unusable steps neither mark nor get marked.
  for (size_t i = 0; i < plan.files.size(); ++i) {
    if (!plan.steps[plan.files[i].step].usable()) continue;
    auto [it, fresh] = last.emplace(plan.files[i].path, i);
    if (!fresh) {
      plan.files[it->second].superseded = true;
      it->second = i;
    }
  }
  return true;
}

// Sets are matched by address, and a set with no step in the plan is not usable.
bool set_usable(const Plan& plan, const PictureSet& set) {
  bool seen = false;
  for (const PlannedStep& step : plan.steps) {
    if (step.set != &set) continue;
    seen = true;
    if (!step.usable()) return false;
  }
  return seen;
}

}  // namespace orvalis::cli
