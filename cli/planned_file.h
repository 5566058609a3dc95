#pragma once
// A picture an extractor hands over, as the file it becomes. The dry run,
// list and extract build it the same way, so that they agree on every path
// and on which picture the writers refuse: the first such picture ends its
// step, in extract as in the dialogue.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cli/output_names.h"
#include "image/picture_sink.h"

namespace orvalis::cli {

// A file as list and the manifest show it.
struct FileRecord {
  std::string path;  // below the output folder: "portraits/FACE_000.PNG"
  const PictureSet* set = nullptr;
  int32_t width = 0, height = 0;
  uint16_t depth = 0;
  Origin origin;
  uint64_t bytes = 0;  // file bytes: known ahead for BMP, once encoded for PNG
  std::string sha256;  // of the bytes written, in hexadecimal, when asked for (--checksums)
};

struct PlannedFile {
  size_t step = 0;  // the extraction step of the run that handed it over
  FileRecord file;
  bool valid = false;  // picture_writable
};

// Whether the writers accept the picture: its sizes make a BMP file and its
// name is the stem of a bare file name.
bool picture_writable(const Picture& p);

// The picture as a file of the set; bytes: its BMP size when the format is
// BMP, else 0 until it is encoded.
PlannedFile plan_file(size_t step, const PictureSet& set, const Picture& p,
                      const OutputOptions& options);

}  // namespace orvalis::cli
