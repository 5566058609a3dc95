#pragma once
// Where extract is to write, checked before anything is decoded: a folder
// that cannot be made or written into (an existing file in the way, a
// read-only folder, /proc/...) or a manifest in a folder that does not exist
// is said in one line, naming the path and the system's reason.
#include <string>
#include <vector>

#include "cli/output_names.h"

namespace orvalis::cli {

// The output folder exists and a folder can be made in it, or the nearest
// folder above it that exists lets it be made. false with `why`:
// "--out PATH: REASON".
bool check_output_folder(const std::string& out, std::string& why);

// The manifest's folder exists (or is the output folder itself, which the
// run makes) and a file can be made in it; the path is no folder. false with
// `why`: "--manifest PATH: REASON".
bool check_manifest_path(const std::string& manifest, const std::string& out, std::string& why);

// A file the manifest must not replace, and what it is to the run.
struct KeptFile {
  std::string path;
  const char* what;  // "SOURCE", "NEW"
};
// The manifest is none of those files, by whatever links (names_one_file).
// false with `why`: "--manifest PATH: is SOURCE (disc/DATA.0) itself: ...".
bool check_manifest_apart(const std::string& manifest, const std::vector<KeptFile>& kept,
                          std::string& why);

// The manifest is not where extract may write a picture of the chosen sets
// (a name of a set's form, in the format's extension, in that set's folder
// below out, or in out itself when flat), nor the gallery page when there is
// one. false with `why`.
bool check_manifest_clear_of_pictures(const std::string& manifest, const std::string& out,
                                      const std::vector<const PictureSet*>& sets,
                                      const OutputOptions& options, bool gallery, std::string& why);

}  // namespace orvalis::cli
