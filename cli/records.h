#pragma once
// The JSON form of a list of files, shared by `list --json` and the manifest:
//   {"source": ..., "kind": ..., "format": "bmp"|"png",
//    "files": [{"name", "path", "set", "width", "height", "depth", "bytes",
//               "pixels_offset", "palette_offset"}, ...]}
// Offsets count bytes from the start of DATA.0; null when not known (24-bit
// pictures have no palette).
#include <nlohmann/json.hpp>

#include <vector>

#include "cli/planned_file.h"
#include "cli/source.h"

namespace orvalis::cli {

// The document of the files, in their order.
nlohmann::ordered_json files_document(const Source& source, const std::vector<FileRecord>& files,
                                      Format format);

// Writes a JSON document (two-space indent, a line end after it) to path,
// whole or not at all. false after saying why the manifest cannot be written.
bool write_manifest_file(const std::string& path, const nlohmann::ordered_json& document);

}  // namespace orvalis::cli
