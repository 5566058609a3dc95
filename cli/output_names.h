#pragma once
// How the pictures become files: the format, the options that change the
// files' bytes, and where each file goes below the output folder.
#include <string>

#include "extract/extraction.h"
#include "extract/picture_sets.h"

namespace orvalis::cli {

enum class Format { kBmp, kPng };

// Level 3: one of the levels (1 to 5) at which the tool's own deflate writer
// sends the rows as literals and runs, which is quick; zlib's full search,
// from 6 on, makes smaller files in several times the time.
constexpr int kDefaultPngLevel = 3;

struct OutputOptions {
  Format format = Format::kBmp;
  bool transparent = false;  // palette entry 0 transparent where it is the background
  bool flat = false;         // all files in one folder instead of one per set
  int png_level = kDefaultPngLevel;
  PictureLimits limits;  // pictures a sprite bank and a set may write
  bool pal0 = false;     // palette entry 0 of every picture forced to 01 01 01
};

// A name the extractors make is the stem of a bare file name; anything that
// could leave the output folder is refused.
bool safe_file_name(const char* name);

// Where a picture the set names `picture_name` ("FACE_000") goes, below the
// output folder: "portraits/FACE_000.PNG", or "FACE_000.PNG" when flat.
std::string output_path(const PictureSet& set, const std::string& picture_name,
                        const OutputOptions& options);

}  // namespace orvalis::cli
