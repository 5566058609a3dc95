#pragma once
// The JSON form of a plan's files, shared by `list --json` and the manifest:
//   {"source": ..., "kind": ..., "format": "bmp"|"png",
//    "files": [{"name", "path", "set", "width", "height", "depth", "bytes",
//               "pixels_offset", "palette_offset"}, ...]}
// Offsets count bytes from the start of DATA.0; null when not known (24-bit
// pictures have no palette).
#include <nlohmann/json.hpp>

#include <functional>

#include "cli/plan.h"

namespace orvalis::cli {

// Whether the run writes this file: its step survived the dry run, no later
// picture takes its path, and the encoders accept it.
bool planned_for_output(const Plan& plan, size_t file);

// The document of the files `include` accepts, in plan order.
nlohmann::ordered_json files_document(const Source& source, const Plan& plan, Format format,
                                      const std::function<bool(size_t)>& include);

}  // namespace orvalis::cli
