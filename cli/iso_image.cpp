#include "cli/iso_image.h"

#include <cstring>
#include <memory>

namespace orvalis::cli {

namespace {

// ISO 9660 directory record (both-endian numbers; the little-endian half is read):
//   +0  u8  record length        +2  u32 first block of the extent
//   +10 u32 extent length        +25 u8  flags (0x02 directory, 0x80 more extents follow)
//   +32 u8  name length          +33 name ("DATA.0;1")
constexpr size_t kRecordFixed = 33;
constexpr uint8_t kFlagDirectory = 0x02;
constexpr uint8_t kFlagMoreExtents = 0x80;
// The primary volume descriptor, block 16 of the image:
//   +0  u8  type (1)             +1  "CD001"
//   +156 the root directory's record, 34 bytes
constexpr uint64_t kDescriptorAt = 16 * uint64_t(kIsoBlock);
constexpr size_t kRootRecordAt = 156;
constexpr size_t kRootRecordBytes = 34;
// A root directory larger than this is not a disc's: refuse rather than read it.
constexpr uint32_t kMaxRootBytes = 16u << 20;

// Whether the block holds a primary volume descriptor.
bool primary_descriptor(const uint8_t* block) {
  return block[0] == 1 && std::memcmp(block + 1, "CD001", 5) == 0;
}

}  // namespace

bool looks_like_iso_image(const std::string& path) {
  const std::unique_ptr<ExtentArchive> file = ExtentArchive::open_file(path);
  uint8_t id[6] = {};
  return file && file->read_at(kDescriptorAt, id, sizeof id) == sizeof id && primary_descriptor(id);
}

bool find_extents(ByteView directory, std::vector<IsoExtent>& extents) {
  extents.clear();
  bool collecting = false;
  for (size_t block = 0; block + kIsoBlock <= directory.size; block += kIsoBlock) {
    size_t at = block;
    const size_t end = block + kIsoBlock;
    while (at < end) {
      const size_t length = directory.data[at];
      if (length == 0) break;  // the rest of this block is padding
      if (length < kRecordFixed || length > end - at) return false;  // a broken record
      const uint8_t* record = directory.data + at;
      const size_t name_length = record[32];
      if (kRecordFixed + name_length > length) return false;
      const uint8_t flags = record[25];
      const bool match =
          is_archive_name(reinterpret_cast<const char*>(record + kRecordFixed), name_length);
      if (collecting && !match) return false;  // the chain broke off early
      if (match && !(flags & kFlagDirectory)) {
        collecting = true;
        const ByteView fields{record, kRecordFixed};
        extents.push_back({fields.le32(2), fields.le32(10)});
        if (!(flags & kFlagMoreExtents)) return true;
      }
      at += length;
    }
  }
  return false;
}

IsoLookup find_archive(const std::string& image, std::vector<IsoExtent>& extents) {
  const std::unique_ptr<ExtentArchive> file = ExtentArchive::open_file(image);
  uint8_t descriptor[kIsoBlock];
  if (!file || file->read_at(kDescriptorAt, descriptor, kIsoBlock) != kIsoBlock ||
      !primary_descriptor(descriptor))
    return IsoLookup::kUnreadable;
  const ByteView root{descriptor + kRootRecordAt, kRootRecordBytes};
  const uint32_t root_block = root.le32(2), root_bytes = root.le32(10);
  const uint32_t blocks = uint32_t((uint64_t(root_bytes) + kIsoBlock - 1) / kIsoBlock);
  if (blocks == 0 || root_bytes > kMaxRootBytes) return IsoLookup::kUnreadable;
  std::vector<uint8_t> directory(size_t(blocks) * kIsoBlock);
  if (file->read_at(uint64_t(root_block) * kIsoBlock, directory.data(), directory.size()) !=
      directory.size())
    return IsoLookup::kUnreadable;
  return find_extents({directory.data(), directory.size()}, extents) ? IsoLookup::kFound
                                                                     : IsoLookup::kNoSuchFile;
}

std::vector<FileStretch> image_stretches(const std::vector<IsoExtent>& extents) {
  std::vector<FileStretch> stretches;
  for (const IsoExtent& e : extents) stretches.push_back({uint64_t(e.lsn) * kIsoBlock, e.bytes});
  return stretches;
}

}  // namespace orvalis::cli
