#pragma once
// What each picture of one side of a diff shows (shown_digest.h), for the
// sets asked for: a source's pictures as extract would write them (a step
// that fails is skipped, a picture extract cannot write ends its step, of
// two pictures of one name in a set the last counts), decoded on the
// workers, or an extracted folder's picture files, read on them.
#include <string>
#include <vector>

#include "cli/set_walk.h"
#include "cli/sha256.h"
#include "extract/thread_pool.h"

namespace orvalis::cli {

struct ShownPicture {
  const PictureSet* set = nullptr;  // null: a file that belongs to no set
  std::string name;                 // without its extension: "FACE_000"
  std::string path;                 // as said: "portraits/FACE_000", or the file's path
  int32_t width = 0, height = 0;
  Sha256Digest digest;
};

struct ShownSide {
  std::vector<ShownPicture> pictures;
  std::vector<StepResult> skipped;      // a source's steps that cannot be extracted
  std::vector<std::string> unreadable;  // a folder's files that cannot be read, and why
};

// Every source's pictures, all decoded side by side, each source once.
// false with `why` when a source cannot be opened.
bool show_sources(const std::vector<WalkSource>& sources, ThreadPool& workers,
                  std::vector<ShownSide>& out, std::string& why);

// The picture files of an extracted folder (set folders or all in one, as
// the gallery reads it) of the sets, and with all of them those of no set.
// Two files of one name in a set (FACE_000.BMP, FACE_000.PNG) are one
// picture when they show the same; else the second is unreadable. false
// with `why` when the folder cannot be read.
bool show_folder(const std::string& dir, const std::vector<const PictureSet*>& sets, bool all,
                 ThreadPool& workers, ShownSide& out, std::string& why);

}  // namespace orvalis::cli
