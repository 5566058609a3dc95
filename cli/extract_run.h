#pragma once
// The extract run: every extraction step of the chosen sets is decoded once,
// by the set runner (extract/set_run.h) on the command's workers. The sink copies each picture (a
// BMP already encoded) into a bounded queue, so memory stays a few pictures per thread; writers
// take them from there, encode PNG and write the files: --jobs of them for PNG (one per processor
// at most), at most 4 for BMP. A decoder that finds the queue full writes its oldest picture
// itself.
//
// A file takes its name as soon as it is written, unless a file of that name
// exists already: the replacement then waits, under a temporary name, for the
// end of its step. When a step is over:
//   - its extractor failed (DATA.0 ends inside its blocks, markers missing):
//     it is skipped: the files it named are removed and the files it would
//     have replaced stay as they were;
//   - a picture could not be written: the files before it in set order stay,
//     the later ones are removed, and that picture is named, as in the
//     dialogue, where the first failure ends the set;
//   - otherwise its waiting replacements are renamed over the old files, in order.
// Of pictures with one path the last in set order wins, whatever the timing.
//
// With every file in one folder (--flat), two sets must not write one name.
// The paths are claimed as the pictures are planned, so the second set to
// claim a name is found before that picture is queued: the run then writes
// nothing more, plans the rest (so that the refusal names the first such name
// in set order, whatever the timing), and ends every step as a skipped one,
// removing the files it named. The steps end only once every picture is
// planned, so no older file is replaced before the run knows it may be.
//
// Its parts: the set runner, the queue of pictures between decoders and writers
// (job_queue.h), which picture each path belongs to (path_claims.h), what
// became of each picture of a step (step_ledger.h) and the folders made
// (output_folders.h); extract_run.cpp runs them.
#include <string>
#include <vector>

#include "cli/output_names.h"
#include "cli/planned_file.h"
#include "cli/source.h"
#include "cli/step_results.h"
#include "extract/thread_pool.h"

namespace orvalis::cli {

class Progress;

struct RunOptions {
  OutputOptions output;
  std::string out_dir;  // the files' paths are below it
  int jobs = 1;         // decoders and writers, at most
  // Each file's SHA-256 goes into its record.
  bool checksums = false;
};

// What the run wrote.
struct RunOutcome {
  // One per extraction step of the sets, in menu order: result kOk, or what
  // its extractor answered when it was skipped (with `failure`).
  std::vector<StepResult> steps;
  std::vector<FileRecord> files;  // those the run left, in order, with their bytes
  std::vector<char> no_folder;    // by step: its folder could not be made (said)
  std::vector<std::string> made;  // folders the run made, outer ones first
  bool failed = false;            // a file was not written, or DATA.0 not opened (said)
  // --flat: why the run was refused (FlatNames), nothing of it left; empty
  // when two sets write no name both.
  std::string clash;
};

// The threads an extract run of that many jobs decodes on (the command's
// pool is made with as many): with as many jobs as processors, each decoder
// writes its own files, and at least four do.
int decoding_threads(int jobs);

RunOutcome extract_sets(const Source& source, const Directory& dir,
                        const std::vector<const PictureSet*>& sets, const RunOptions& options,
                        ThreadPool& workers, Progress& progress);

}  // namespace orvalis::cli
