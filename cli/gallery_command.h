#pragma once
// The gallery page of a folder of pictures, for `orvalis gallery` and
// `extract --gallery`.
#include <string>

namespace orvalis::cli {

// Writes dir/index.html over the pictures in dir:
// kExitOk; kExitFailed when the page cannot be written or a picture file
// cannot be read (the page is then written without it); kExitUnusable when
// dir is no readable folder.
int write_gallery_page(const std::string& dir, bool quiet);

}  // namespace orvalis::cli
