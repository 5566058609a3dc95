#pragma once
// Where extract is to write, checked before anything is decoded: a folder
// that cannot be made or written into (an existing file in the way, a
// read-only folder, /proc/...) or a manifest in a folder that does not exist
// is said in one line, naming the path and the system's reason.
#include <string>

namespace orvalis::cli {

// The output folder exists and a folder can be made in it, or the nearest
// folder above it that exists lets it be made. false with `why`:
// "--out PATH: REASON".
bool check_output_folder(const std::string& out, std::string& why);

// The manifest's folder exists (or is the output folder itself, which the
// run makes) and a file can be made in it; the path is no folder. false with
// `why`: "--manifest PATH: REASON".
bool check_manifest_path(const std::string& manifest, const std::string& out, std::string& why);

}  // namespace orvalis::cli
