#pragma once
// DATA.0 read in place from an ISO 9660 disc image, through libiso9660: no
// mounting and no copy. The image is recognised by its content (the volume
// descriptor "CD001" at byte 32769), never by its name.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "extract/archive.h"
#include "image/byte_view.h"

struct _iso9660_s;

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

// One reading stream over a file of the image: each stream opens the image
// anew, so workers never share one.
class IsoArchive : public Archive {
 public:
  static std::unique_ptr<IsoArchive> open(const std::string& image, std::vector<IsoExtent> extents);
  ~IsoArchive() override;
  size_t read_at(uint64_t offset, uint8_t* dest, size_t length) override;
  uint64_t size() const { return size_; }

 private:
  IsoArchive(_iso9660_s* iso, std::vector<IsoExtent> extents);
  size_t read_extent(const IsoExtent& extent, uint64_t offset, uint8_t* dest, size_t length);

  _iso9660_s* iso_;
  std::vector<IsoExtent> extents_;
  uint64_t size_ = 0;
  // The last block read piecemeal, kept for reads that start or end inside it.
  uint8_t block_[kIsoBlock];
  int64_t block_lsn_ = -1;
};

}  // namespace orvalis::cli
