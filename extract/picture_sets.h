#pragma once
// The picture sets in menu order: which extractors a menu answer runs, with
// which argument and under which diagnostic tag. The dialogue and the
// command-line tool both walk this table.
#include <cstddef>

#include "extract/extractors.h"

namespace orvalis {

using OffsetExtractor = Result (*)(Extraction&, uint32_t);
using DirectoryExtractor = Result (*)(Extraction&, const Directory&);

struct ExtractorStep {
  const char* tag;                  // the extractor's name, the tag its failures are reported with
  OffsetExtractor by_offset;        // first form, called with the offset held in...
  int entry;                        // ...this directory entry
  DirectoryExtractor by_directory;  // second form, called with the whole directory
};

struct PictureSet {
  char answer;       // the menu answer, '1' to '8'
  const char* name;  // the set's name on the command line and as a folder name
  bool asks_pal0;    // the dialogue asks the palette-0 question before it
  int step_count;
  ExtractorStep steps[3];
};

// All sets that are built, in menu order.
const PictureSet* picture_sets_begin();
const PictureSet* picture_sets_end();

const PictureSet* find_set(char answer);
const PictureSet* find_set_by_name(const char* name);

// Runs every step of the set in order, each result reported with its tag;
// all steps always run. Answers the bitwise OR of the reported results. The
// set's pictures are counted against x.limits from 0.
Result run_set(Extraction& x, const Directory& dir, const PictureSet& set);

// Runs step `step` of the set alone, as run_set runs it.
Result run_set_step(Extraction& x, const Directory& dir, const PictureSet& set, int step);

}  // namespace orvalis
