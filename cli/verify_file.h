#pragma once
// One file of an extracted folder held against the picture extract writes
// at its path: a BMP must hold exactly extract's bytes; a PNG, at any
// compression level and however it stores them, the same pixels: every
// pixel's colour and alpha as extract's PNG shows it.
#include <string>

#include "cli/output_names.h"
#include "image/picture_sink.h"

namespace orvalis::cli {

enum class FileState { kWhole, kMissing, kChanged };

struct CheckedFile {
  FileState state = FileState::kMissing;
  std::string why;  // kChanged: how it differs, in plain words
};

// The file `full` against picture `p` of a set, written as `options` say
// (their format; transparent for a set drawn over palette entry 0:
// background_zero). Nothing standing there, or a link to nothing, is missing.
CheckedFile check_file(const std::string& full, const Picture& p, const OutputOptions& options,
                       bool background_zero);

}  // namespace orvalis::cli
