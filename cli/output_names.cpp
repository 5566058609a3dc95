/*
 * Refuses picture names that could lead out of the output folder, and builds each picture's path
 * below it.
 */
#include "cli/output_names.h"

#include <cstring>

#include "io/files.h"

namespace orvalis::cli {

bool safe_file_name(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  // Both slashes and the colon are refused on every system, covering Windows separators and drive
  // letters.
  return std::strpbrk(name, "/\\:") == nullptr;
}

std::string output_path(const PictureSet& set, const std::string& picture_name,
                        const OutputOptions& options) {
  const std::string file = picture_name + (options.format == Format::kPng ? ".PNG" : ".BMP");
  return options.flat ? file : io::joined(set.folder, file);
}

}  // namespace orvalis::cli
