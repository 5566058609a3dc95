/*
 * Decodes the chosen sets on the workers, gathers each set's frames in memory, and writes them as
 * sheets, each a picture with a JSON file beside it. Decoding ends before the first sheet is made,
 * because a set counts only if all its steps came through. Frames go from one list per part to one
 * list per set, and make_sheets turns that list into sheets. Steps, file records and the failed
 * flag are collected in the RunOutcome that is returned.
 */
#include "cli/sheet_run.h"

#include <memory>

#include "cli/atomic_file.h"
#include "cli/messages.h"
#include "cli/output_folders.h"
#include "cli/sheets.h"
#include "extract/set_run.h"
#include "extract/thread_pool.h"
#include "image/bmp.h"
#include "image/encode.h"

namespace orvalis::cli {

namespace {

// Keeps every frame a step hands over, as extract would write it alone.
class FrameSink : public PictureSink {
 public:
  explicit FrameSink(std::vector<SheetFrame>& frames) : frames_(frames) {}
  Result write(const Picture& p) override {
    // Checked before anything is copied, as the lengths of the copies below are worked out from
    // the depth and size.
    if (bmp_check(p.palette, p.pixels, p.width, p.height, p.depth) != kOk) return kBadArgument;
    SheetFrame f;
    f.stem = p.name != nullptr ? p.name : "";
    f.width = p.width;
    f.height = p.height;
    f.depth = p.depth;
    f.origin = p.origin;
    // Deeper pictures have no palette, so theirs stays empty.
    if (p.depth <= 8) f.palette.assign(p.palette, p.palette + bmp_palette_bytes(p.depth));
    // Copied, because the sheets are made only after the whole run, long after this call has
    // returned.
    f.pixels.assign(p.pixels, p.pixels + size_t(bmp_stride(p.width, p.depth)) * size_t(p.height));
    frames_.push_back(std::move(f));
    return kOk;
  }

 private:
  std::vector<SheetFrame>& frames_;
};

}  // namespace

RunOutcome extract_sheets(const Source& source, const Directory& dir,
                          const std::vector<const PictureSet*>& sets, const RunOptions& options,
                          ThreadPool& workers) {
  RunOutcome outcome;
  SetRun run({run_source(source, dir, sets, options.output)}, workers.size());
  // One list for each part, sized before the run: each job fills only its own, so the workers need
  // no lock, and the order does not depend on which part ends first.
  std::vector<std::vector<SheetFrame>> frames(run.parts().size());
  run.run(&workers, [&](SetRun::Job& job) {
    FrameSink sink(frames[job.part()]);
    job.decode(sink);
  });
  // A set's frames, those of every step that counts, in order.
  std::vector<std::vector<SheetFrame>> of_set(sets.size());
  std::vector<char> usable(sets.size(), 1);
  for (size_t i = 0; i < run.steps().size(); ++i) {
    const RunStep& at = run.steps()[i];
    const PartOutcome ended = run.step_outcome(i);
    StepResult step;
    step.set = at.picture_set;
    step.step = at.step;
    // A frame that cannot be a picture fails its step, as a failure of the
    // extractor does: a sheet is made of a set's frames or not at all.
    if (ended.end != PartEnd::kWhole) {
      step.result = ended.end == PartEnd::kUnopened ? kReadFailed : ended.result;
      step.failure = ended.failure;
    }
    // One failed step drops the whole set: if the second of three fails, the frames of the other
    // two are not used either.
    if (!step.usable()) usable[at.set] = 0;
    outcome.steps.push_back(std::move(step));
    run.each_counted(i, [&](size_t k) {
      // k is a part's number, the same that chose the list its job filled. The frames are moved,
      // so frames[k] is spent afterwards.
      for (SheetFrame& f : frames[k]) of_set[at.set].push_back(std::move(f));
    });
  }

  OutputFolders folders(options.out_dir);
  const bool png = options.output.format == Format::kPng;
  const std::string ext = png ? ".PNG" : ".BMP";
  std::vector<uint8_t> bytes;
  for (size_t s = 0; s < sets.size(); ++s) {
    const PictureSet& set = *sets[s];
    const std::vector<SheetFrame>& all = of_set[s];
    if (!usable[s]) continue;  // skipped as a whole, said by the caller
    // An empty folder puts the sheets straight into out_dir, and relative then has no slash in
    // front of the name.
    const std::string folder = options.output.flat ? "" : set.folder;
    std::string said;
    if (!folders.ensure(set.name, folder, &said)) {
      say_error(said);
      outcome.failed = true;
      continue;
    }
    for (const Sheet& sheet : make_sheets(set, all)) {
      // p only points into sheet, so it is good for this turn of the loop alone.
      Picture p{sheet.name.c_str(),
                sheet.palette.data(),
                sheet.pixels.data(),
                sheet.width,
                sheet.height,
                sheet.depth,
                Origin{}};
      // Transparency needs both the option and a set whose background is entry zero; BMP takes
      // neither it nor the PNG level.
      const Result encoded = png ? encode_png(p, options.output.transparent && set.background_zero,
                                              bytes, options.output.png_level)
                                 : encode_bmp(p, bytes);
      const std::string relative = (folder.empty() ? "" : folder + "/") + sheet.name;
      std::string error;
      const std::string json = sheet_json(sheet, sheet.name + ext);
      // The order counts, since || stops at the first failure: nothing is written when encoding
      // failed, and no JSON file is written when the picture could not be.
      if (encoded != kOk ||
          !write_file_atomically(options.out_dir + "/" + relative + ext, bytes.data(), bytes.size(),
                                 error) ||
          !write_file_atomically(options.out_dir + "/" + relative + ".json",
                                 reinterpret_cast<const uint8_t*>(json.data()), json.size(),
                                 error)) {
        // error is still empty when it was the encoding that failed, so no reason is added then.
        say_error(relative + ext + ": cannot be written" + (error.empty() ? "" : ": " + error));
        outcome.failed = true;
        continue;
      }
      // Recorded only once both files are written. The record is the picture's, and bytes leaves
      // out the JSON file's size.
      FileRecord r;
      r.path = relative + ext;
      r.set = &set;
      r.width = sheet.width;
      r.height = sheet.height;
      r.depth = sheet.depth;
      r.bytes = bytes.size();
      outcome.files.push_back(std::move(r));
    }
  }
  outcome.made = folders.made();
  // One entry for each step, all 0: a folder that cannot be made is told through failed instead.
  outcome.no_folder.assign(outcome.steps.size(), 0);
  return outcome;
}

}  // namespace orvalis::cli
