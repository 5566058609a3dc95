/*
 * Works out what kind of source a path names and records how to read DATA.0 from it. locate_source
 * sets the kind, the path to open and the size; open_stream then picks between reading a whole
 * file and reading the image's extents.
 */
#include "cli/source.h"

#include <filesystem>
#include <system_error>

#include "cli/extent_archive.h"

namespace orvalis::cli {

namespace fs = std::filesystem;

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

// The source is reset first, so nothing of an earlier lookup survives, in particular the size,
// which the image branch adds to. After a failure it may be partly filled.
bool locate_source(const std::string& given, Source& source, std::string& why) {
  source = Source{};
  source.given = given;
  std::error_code ec;
  const fs::file_status status = fs::status(given, ec);
  if (ec || !fs::exists(status)) {
    why = given + ": no such file or folder";
    return false;
  }

  // The order of the tests matters: an image is also a regular file, so it must be recognised
  // before the plain file branch would take it for DATA.0.
  if (fs::is_directory(status)) {
    source.kind = SourceKind::kFolder;
    // A mounted disc may show DATA.0 as "data.0" or with its ";1" version.
    source.path = archive_file_in(given);
    if (source.path.empty()) {
      why = given + ": the folder holds no DATA.0";
      return false;
    }
  } else if ((fs::is_regular_file(status) || fs::is_block_file(status)) &&
             looks_like_iso_image(given)) {
    // An optical drive or a loop device is read as the image it holds, with
    // no mounting.
    source.kind = SourceKind::kImage;
    source.device = fs::is_block_file(status);
    source.path = given;
    switch (find_archive(given, source.extents)) {
      case IsoLookup::kFound:
        break;
      case IsoLookup::kNoSuchFile:
        why = given + ": an ISO 9660 image without DATA.0 at its root (another disc?)";
        return false;
      case IsoLookup::kUnreadable:
        why = given + ": looks like an ISO 9660 image but its directory cannot be read";
        return false;
    }
    // DATA.0's size is the sum of its extents: two of 4,096 and 1,000 bytes give 5,096. The return
    // skips the file_size call below, which would measure the whole image.
    for (const IsoExtent& e : source.extents) source.size += e.bytes;
    return true;
  } else if (fs::is_regular_file(status)) {
    source.kind = SourceKind::kFile;
    source.path = given;
  } else if (fs::is_block_file(status)) {
    why = given + ": a device that holds no ISO 9660 image (no disc in the drive?)";
    return false;
  } else {
    why = given + ": neither a file nor a folder";
    return false;
  }

  // Reached for a folder or a plain file, where `path` is DATA.0 itself.
  source.size = fs::file_size(source.path, ec);
  if (ec) {
    why = source.path + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace orvalis::cli
