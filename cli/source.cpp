#include "cli/source.h"

#include <cerrno>
#include <cstring>

#include "cli/extent_archive.h"
#include "cli/find_disc.h"
#include "io/files.h"

namespace orvalis::cli {

std::unique_ptr<Archive> Source::open_stream() const {
  if (kind == SourceKind::kImage) return ExtentArchive::open(path, image_stretches(extents));
  return ExtentArchive::open_file(path);
}

const char* Source::kind_name() const {
  switch (kind) {
    case SourceKind::kImage:
      return device ? "device holding an ISO 9660 image" : "ISO 9660 image";
    case SourceKind::kFolder:
      return "folder holding DATA.0";
    case SourceKind::kFile:
      break;
  }
  return "DATA.0 file";
}

namespace {

// DATA.0 on the image at path (a file or a device).
bool locate_on_image(const std::string& given, const std::string& path, bool device, Source& source,
                     std::string& why) {
  source.kind = SourceKind::kImage;
  source.device = device;
  source.path = path;
  switch (find_archive(path, source.extents)) {
    case IsoLookup::kFound:
      break;
    case IsoLookup::kNoSuchFile:
      why = given + ": an ISO 9660 image without DATA.0 at its root (another disc?)";
      return false;
    case IsoLookup::kUnreadable:
      why = given + ": looks like an ISO 9660 image but its directory cannot be read";
      return false;
  }
  for (const IsoExtent& e : source.extents) source.size += e.bytes;
  return true;
}

}  // namespace

bool locate_source(const std::string& given, Source& source, std::string& why) {
  source = Source{};
  source.given = given;
  // A drive named by its letter ("D:") is its root folder.
  const std::string root = drive_root(given);
  const std::string named = root.empty() ? given : root;
  io::EntryInfo info;
  if (!io::entry_at(named, true, info)) {
    why = given + ": no such file or folder";
    return false;
  }

  if (info.kind == io::EntryKind::kFolder) {
    source.kind = SourceKind::kFolder;
    // A mounted disc may show DATA.0 as "data.0" or with its ";1" version.
    source.path = archive_file_in(named);
    if (source.path.empty()) {
      // A drive whose file system does not show DATA.0: the raw disc, read
      // as the image it holds.
      const std::string device = root.empty() ? "" : drive_device(given);
      if (!device.empty() && looks_like_iso_image(device))
        return locate_on_image(given, device, true, source, why);
      why = given + ": the folder holds no DATA.0";
      return false;
    }
  } else if ((info.kind == io::EntryKind::kRegular || info.kind == io::EntryKind::kBlockDevice) &&
             looks_like_iso_image(given)) {
    // An optical drive or a loop device is read as the image it holds, with
    // no mounting.
    return locate_on_image(given, given, info.kind == io::EntryKind::kBlockDevice, source, why);
  } else if (info.kind == io::EntryKind::kRegular) {
    source.kind = SourceKind::kFile;
    source.path = given;
  } else if (info.kind == io::EntryKind::kBlockDevice) {
    why = given + ": a device that holds no ISO 9660 image (no disc in the drive?)";
    return false;
  } else {
    why = given + ": neither a file nor a folder";
    return false;
  }

  if (!io::entry_at(source.path, true, info)) {
    why = source.path + ": " + std::strerror(errno);
    return false;
  }
  source.size = info.size;
  return true;
}

}  // namespace orvalis::cli
