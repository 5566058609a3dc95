#pragma once
// A whole set run in the test process, as the dialogue runs it: the archive in
// memory, the dialogue's sink and reporter, a fresh folder to write into.
#include <string>
#include <vector>

#include "console/bmp_out_sink.h"
#include "console/dialogue.h"
#include "console/errormes.h"
#include "extract/picture_sets.h"
#include "image/picture_sink.h"
#include "tests/support/test_support.h"

namespace orvalis::testing {

struct SetReport {
  Result result;                   // the OR of the reported results
  std::string console;             // everything printed meanwhile
  std::vector<std::string> files;  // the folder's names afterwards, sorted
};

// For tests that call one extractor directly and read the console: its
// answer, with a failure it noted (answer -1) said at once through errormes,
// as the dialogue says it when the step ends. A code it answers unnoted
// (-601, -503) is the step's, which the dialogue says with the extractor's
// name (see run_set_in_folder).
inline Result said_as_dialogue(const Extraction& x, Result answer) {
  if (answer == kReported) errormes(x.failure.code, x.failure.tag);
  return answer;
}

// Runs the set of menu answer `answer` on the archive bytes, as the dialogue
// does, writing into a fresh folder.
inline SetReport run_set_in_folder(const Bytes& data, char answer) {
  MemoryArchive archive(data.data(), data.size());
  Directory dir;
  read_dirtable(archive, dir.data(), kDirectoryEntries);
  const PictureSet* set = find_set(answer);
  if (set == nullptr) return {kBadArgument, "no such set", {}};
  TempDir out;
  ScopedCwd cwd(out.path());
  CaptureStdout console;
  BmpOutSink sink;
  Extraction x{archive, sink};
  const Result result = extract_as_dialogue(x, dir, *set);
  return {result, console.finish(), list_dir(out.path())};
}

}  // namespace orvalis::testing
