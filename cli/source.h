#pragma once
// What the user names as SOURCE: DATA.0 itself, a folder that holds it (a
// mounted disc), or an ISO 9660 image with DATA.0 at its root, in a file or
// on a block device (/dev/sr0, a loop device), read without mounting.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/iso_image.h"
#include "extract/archive.h"

namespace orvalis::cli {

enum class SourceKind { kFile, kFolder, kImage };

struct Source {
  SourceKind kind = SourceKind::kFile;
  std::string given;               // as the user wrote it
  std::string path;                // the file that is opened: DATA.0, or the image
  uint64_t size = 0;               // bytes of DATA.0
  std::vector<IsoExtent> extents;  // where DATA.0 lies on the image
  bool device = false;             // the image is a block device (a drive, a loop device)

  // A reading stream of its own over DATA.0; null when it cannot be opened.
  std::unique_ptr<Archive> open_stream() const;
  // "ISO 9660 image", "folder holding DATA.0", "DATA.0 file".
  const char* kind_name() const;
};

// Finds DATA.0 in what the user named. On failure `why` says, naming the path,
// what was found instead ("... is an ISO 9660 image without DATA.0 at its root").
bool locate_source(const std::string& given, Source& source, std::string& why);

}  // namespace orvalis::cli
