#pragma once
// The picture sets in menu order: which extractors a menu answer runs, with
// which argument and under which diagnostic tag. The dialogue and the
// command-line tool both walk this table.
#include <cstddef>
#include <functional>
#include <vector>

#include "extract/extractors.h"

namespace orvalis {

using OffsetExtractor = Result (*)(Extraction&, uint32_t);
using DirectoryExtractor = Result (*)(Extraction&, const Directory&);

struct ExtractorStep {
  const char* tag;                  // the extractor's name, the tag its failures are reported with
  OffsetExtractor by_offset;        // first form, called with the offset held in...
  int entry;                        // ...this directory entry
  DirectoryExtractor by_directory;  // second form, called with the whole directory
  // Non-zero: the step always gives this many pictures, and decodes only
  // those in Extraction::range, each part reading what it needs (a block
  // the pictures share is read by every part), so that parts of it can be
  // decoded side by side with the same pictures and failures as the whole
  // step. 0: the step is decoded whole.
  uint32_t pictures = 0;
  // What the step extracts, in words, where a set has several ("the title
  // scan"); null: the set's title says it.
  const char* what = nullptr;
};

// The parts a step is decoded in by `jobs` workers side by side, in order:
// one whole range for a step decoded whole; a step of `pictures` pictures cut
// into one part a job, each of eight pictures at least (the event pictures
// take as long to decode as all the other sets together, and a set of many
// small files decoded whole would end a parallel run alone). The last part
// reaches to the end (UINT32_MAX).
std::vector<PictureRange> step_parts(const ExtractorStep& step, int jobs);

// What the parts of a set's file names, as its name pattern captures them,
// stand for.
enum class NameParts {
  kPlain,        // nothing captured
  kBankPalette,  // the sprite bank's prefix, then the palette number: KV10300_01_005
  kGroupSheet,   // the group, then the sheet when there is one: FIELD_03_01_07
};

// Everything the tool knows of a set beyond how it is decoded lives here: the
// dialogue, the command-line tool and the gallery read it.
struct PictureSet {
  char answer;               // the menu answer, '1' to '8'
  const char* name;          // the set's name on the command line
  const char* title;         // its heading: "Event pictures"
  const char* folder;        // the folder its files go to, below the output folder
  const char* name_pattern;  // the names its extractors give, its files' stems (a regex)
  NameParts name_parts;
  bool background_zero;  // palette entry 0 is the pictures' background, not a colour
  bool asks_pal0;        // the dialogue asks the palette-0 question before it
  int step_count;
  ExtractorStep steps[3];
};

// All sets that are built, in menu order.
const PictureSet* picture_sets_begin();
const PictureSet* picture_sets_end();
// The same as a range: for (const PictureSet& set : picture_sets()).
struct PictureSetRange {
  const PictureSet* begin() const { return picture_sets_begin(); }
  const PictureSet* end() const { return picture_sets_end(); }
};
inline PictureSetRange picture_sets() {
  return {};
}

const PictureSet* find_set(char answer);
const PictureSet* find_set_by_name(const char* name);

// Runs one step with x.failure cleared first. When the extractor fails,
// x.failure says how: a code the extractor answered without noting it (-601,
// -503) is noted as the step's, and an empty tag becomes the step's tag, so
// that the failure holds the code and tag the dialogue reports. Answers 0, or
// -1 after a failure.
Result extract_step(Extraction& x, const Directory& dir, const ExtractorStep& step);

// Told each step's failure (code kOk when it succeeded) as soon as the step
// has ended, before the next one starts.
using StepDone = std::function<void(const ExtractorStep& step, const Failure& failure)>;

// Runs every step of the set in order; all steps always run, whatever the
// earlier ones did. Answers 0 when every step succeeded, else -1. The set's
// pictures are counted against x.limits from 0.
Result run_set(Extraction& x, const Directory& dir, const PictureSet& set,
               const StepDone& done = nullptr);

}  // namespace orvalis
