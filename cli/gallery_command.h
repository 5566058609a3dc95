#pragma once
// The gallery page of a folder of pictures, for `orvalis gallery` and
// `extract --gallery`.
#include <string>
#include <vector>

#include "cli/planned_file.h"

namespace orvalis::cli {

// Writes dir/index.html over the pictures in dir:
// kExitOk; kExitFailed when the page cannot be written or a picture file
// cannot be read (the page is then written without it); kExitUnusable when
// dir is no readable folder. The viewer shows where each picture's bytes lie
// in DATA.0 from `written` (the files of the extract run that asks, paths
// below dir), and for the others from the manifests beside the pictures:
// the .json files in dir in the form of cli/records.h.
int write_gallery_page(const std::string& dir, bool quiet,
                       const std::vector<FileRecord>& written = {});

}  // namespace orvalis::cli
