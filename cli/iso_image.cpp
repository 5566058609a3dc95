#include "cli/iso_image.h"

#include <cdio/bytesex.h>
#include <cdio/iso9660.h>
#include <cdio/logging.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace orvalis::cli {

namespace {

// ISO 9660 directory record (both-endian numbers; the little-endian half is read):
//   +0  u8  record length        +2  u32 first block of the extent
//   +10 u32 extent length        +25 u8  flags (0x02 directory, 0x80 more extents follow)
//   +32 u8  name length          +33 name ("DATA.0;1")
constexpr size_t kRecordFixed = 33;
constexpr uint8_t kFlagDirectory = 0x02;
constexpr uint8_t kFlagMoreExtents = 0x80;
// A root directory larger than this is not a disc's: refuse rather than read it.
constexpr uint32_t kMaxRootBytes = 16u << 20;

void silent_log(cdio_log_level_t, const char*) {}

// libcdio prints its warnings on standard error; this tool reports in its own words.
void quiet_library() {
  static std::once_flag once;
  std::call_once(once, [] { cdio_log_set_handler(silent_log); });
}

}  // namespace

bool looks_like_iso_image(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  // The primary volume descriptor is block 16: type byte 1, then "CD001".
  uint8_t id[6] = {};
  const bool read = std::fseek(file, 16 * long(kIsoBlock), SEEK_SET) == 0 &&
                    std::fread(id, 1, sizeof id, file) == sizeof id;
  std::fclose(file);
  return read && id[0] == 1 && std::memcmp(id + 1, "CD001", 5) == 0;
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
  quiet_library();
  iso9660_t* iso = iso9660_open(image.c_str());
  if (iso == nullptr) return IsoLookup::kUnreadable;
  IsoLookup answer = IsoLookup::kUnreadable;
  iso9660_pvd_t pvd;
  if (iso9660_ifs_read_pvd(iso, &pvd)) {
    const lsn_t root = iso9660_get_root_lsn(&pvd);
    const uint32_t root_bytes = from_733(pvd.root_directory_record.size);
    const uint32_t blocks = (root_bytes + kIsoBlock - 1) / kIsoBlock;
    if (root >= 0 && blocks > 0 && root_bytes <= kMaxRootBytes) {
      std::vector<uint8_t> directory(size_t(blocks) * kIsoBlock);
      const long got = iso9660_iso_seek_read(iso, directory.data(), root, long(blocks));
      if (got == long(directory.size()))
        answer = find_extents({directory.data(), directory.size()}, extents)
                     ? IsoLookup::kFound
                     : IsoLookup::kNoSuchFile;
    }
  }
  iso9660_close(iso);
  return answer;
}

std::vector<FileStretch> image_stretches(const std::vector<IsoExtent>& extents) {
  std::vector<FileStretch> stretches;
  for (const IsoExtent& e : extents) stretches.push_back({uint64_t(e.lsn) * kIsoBlock, e.bytes});
  return stretches;
}

}  // namespace orvalis::cli
