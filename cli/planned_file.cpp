/*
 * Turns a picture into the record of its file. One that cannot be written still gets a record,
 * with valid false, and the caller decides what follows.
 */
#include "cli/planned_file.h"

#include "image/encode.h"

namespace orvalis::cli {

bool picture_writable(const Picture& p) {
  return bmp_file_bytes(p) != 0 && safe_file_name(p.name);
}

PlannedFile plan_file(size_t step, const PictureSet& set, const Picture& p,
                      const OutputOptions& options) {
  PlannedFile f;
  f.step = step;
  // A std::string must not be built from null; picture_writable refuses such a picture below.
  f.file.path = output_path(set, p.name != nullptr ? p.name : "", options);
  f.file.set = &set;
  f.file.width = p.width;
  f.file.height = p.height;
  f.file.depth = p.depth;
  f.file.origin = p.origin;
  f.valid = picture_writable(p);
  if (options.format == Format::kBmp) f.file.bytes = bmp_file_bytes(p);
  return f;
}

}  // namespace orvalis::cli
