#pragma once
// The JSON form of a list of files, shared by `list --json` and the manifest:
//   {"source": ..., "kind": ..., "format": "bmp"|"png",
//    "files": [{"name", "path", "set", "width", "height", "depth", "bytes",
//               "pixels_offset", "palette_offset", and "sha256" where the
//               file's checksum was taken}, ...]}
// Offsets count bytes from the start of DATA.0; null when not known (24-bit
// pictures have no palette).
#include <nlohmann/json.hpp>

#include <vector>

#include "cli/planned_file.h"
#include "cli/source.h"
#include "gallery/gallery.h"

namespace orvalis::cli {

// The document of the files, in their order.
nlohmann::ordered_json files_document(const Source& source, const std::vector<FileRecord>& files,
                                      Format format);

// A JSON document as text, two-space indent, and a line end after it. JSON
// strings hold UTF-8 only: a path that is not UTF-8 shows U+FFFD for each
// byte that is not, rather than the document not being written.
std::string json_text(const nlohmann::ordered_json& document);

// Writes a JSON document (as json_text gives it) to path,
// whole or not at all. false after saying why the manifest cannot be written.
bool write_manifest_file(const std::string& path, const nlohmann::ordered_json& document);

// The files of a document in the form above (a manifest, list --json) read
// back, for the gallery: each file's path, size and offsets. The text is
// anyone's: false, with nothing in out, when it is not JSON in that form;
// entries without a path or a size are passed over, offsets that are not
// whole numbers count as not known.
bool read_files_document(const std::string& text, std::vector<gallery::FileOffsets>& out);

}  // namespace orvalis::cli
