/*
 * Saves each picture handed to it as a BMP under the folder, counting successes and keeping the
 * path of the latest failure.
 */
#include "cli/folder_sink.h"

#include <filesystem>

#include "image/bmp.h"

namespace orvalis::cli {

Result FolderSink::write(const Picture& p) {
  const std::string path = (std::filesystem::path(dir_) / p.name).string();
  const Result result =
      bmp_write_file(path.c_str(), p.palette, p.pixels, p.width, p.height, p.depth);
  if (result == kOk) {
    ++written_;
  } else {
    last_failed_ = path;
  }
  return result;
}

}  // namespace orvalis::cli
