#pragma once
// DATA.0 found on an ISO 9660 disc image and read in place (ExtentArchive):
// no mounting and no copy. The image is recognised by its content (the
// volume descriptor "CD001" at byte 32769), never by its name. The tool reads
// the primary volume descriptor and the root directory's records itself, on
// every system: DATA.0 lies at the root, so that is all a disc image needs,
// and one reader (fuzzed: disc_image_fuzz) serves both builds where Debian's
// ISO 9660 library has no mingw-w64 package.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/extent_archive.h"
#include "image/byte_view.h"

namespace orvalis::cli {

constexpr uint32_t kIsoBlock = 2048;

// One stretch of a file's bytes on the image: bytes from block lsn on.
// Files of 4 GiB and more are stored as several extents, one directory record
// each, all but the last flagged "more extents follow".
struct IsoExtent {
  uint32_t lsn;
  uint32_t bytes;
};

// Whether the file at path starts like an ISO 9660 image.
bool looks_like_iso_image(const std::string& path);

// The extents of DATA.0 in directory bytes (whole 2048-byte blocks; records
// never cross a block; a zero length byte ends a block's records). Answers
// false when there is no such file (or only a directory of that name).
bool find_extents(ByteView directory, std::vector<IsoExtent>& extents);

enum class IsoLookup { kFound, kNoSuchFile, kUnreadable };

// Looks for DATA.0 in the root directory of the image.
IsoLookup find_archive(const std::string& image, std::vector<IsoExtent>& extents);

// Where the extents lie in the image's bytes, for ExtentArchive.
std::vector<FileStretch> image_stretches(const std::vector<IsoExtent>& extents);

}  // namespace orvalis::cli
