#pragma once
// What a run will write, found by a dry run: every extraction step of the
// chosen sets runs once with a sink that only takes note of each picture.
// A step that fails there (DATA.0 ends inside its blocks, its markers are
// missing) is skipped in the real run, so a truncated copy gives the sets that
// are whole and none half-written. The plan also names every file in advance:
// the progress total, `list`, the manifest and the --flat clash check use it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/messages.h"
#include "cli/source.h"
#include "extract/picture_sets.h"
#include "image/picture_sink.h"

namespace orvalis::cli {

class Workers;

enum class Format { kBmp, kPng };

// zlib level 3: PNG files a few per cent larger than at its default 6, made
// in half the time or less.
constexpr int kDefaultPngLevel = 3;

struct OutputOptions {
  Format format = Format::kBmp;
  bool transparent = false;  // palette entry 0 transparent where it is the background
  bool flat = false;         // all files in one folder instead of one per set
  int png_level = kDefaultPngLevel;
  PictureLimits limits;  // pictures a sprite bank and a set may write
};

struct PlannedFile {
  size_t step;               // in Plan::steps
  std::string picture_name;  // as the extractor names it, "FACE_000.BMP"
  std::string path;          // below the output folder: "portraits/FACE_000.PNG"
  int32_t width = 0, height = 0;
  uint16_t depth = 0;
  Origin origin;
  bool valid = false;       // a picture the encoders accept
  bool superseded = false;  // a later picture of the same step has the same path
  uint64_t bytes = 0;       // file bytes: known ahead for BMP, after encoding for PNG
};

struct PlannedStep {
  const PictureSet* set = nullptr;
  int step = 0;                    // in set->steps
  Result result = kOk;             // of the dry run
  std::vector<Reported> reported;  // what errormes was told in the dry run
  size_t first = 0, count = 0;     // its files in Plan::files
  bool usable() const { return result == kOk; }
};

struct Plan {
  std::vector<PlannedStep> steps;
  std::vector<PlannedFile> files;
};

// One stream per worker over DATA.0, opened on first use; null when it
// cannot be opened.
class Streams {
 public:
  Streams(const Source& source, int workers) : source_(source), streams_(size_t(workers)) {}
  Archive* at(int worker);

 private:
  const Source& source_;
  std::vector<std::unique_ptr<Archive>> streams_;
};

// Runs one step of its set through run_set at those picture limits, with
// that set's name on every report (kept in `capture` when given, a limit's
// refusal with its report). Answers run_set's result.
Result run_step(Archive& archive, const Directory& dir, const PlannedStep& step,
                const PictureLimits& limits, PictureSink& sink, std::vector<Reported>* capture);

// A name the extractors make is a bare file name; anything that could leave
// the output folder is refused.
bool safe_file_name(const char* name);

// Where a picture the set names `picture_name` goes, below the output folder:
// "portraits/FACE_000.PNG", or "FACE_000.PNG" when flat.
std::string output_path(const PictureSet& set, const std::string& picture_name,
                        const OutputOptions& options);

// Whether palette entry 0 of this set's pictures is their background.
bool background_is_index_zero(const PictureSet& set);

// Dry-runs every step of the sets (in menu order) on the workers, each with a
// stream of its own. false with `why` when no stream could be opened.
bool survey(const Source& source, const Directory& dir, const std::vector<const PictureSet*>& sets,
            const OutputOptions& options, Workers& workers, Plan& plan, std::string& why);

// Whether every step of the set survived the dry run.
bool set_usable(const Plan& plan, const PictureSet& set);

}  // namespace orvalis::cli
