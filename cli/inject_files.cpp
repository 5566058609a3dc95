#include "cli/inject_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "cli/messages.h"
#include "gallery/picture_header.h"
#include "inject/file_match.h"
#include "io/files.h"
#include "io/system.h"
#include "io/temp_name.h"

namespace orvalis::cli {

namespace fs = std::filesystem;

namespace {

// Of a file too large for its picture, as much as holds its header.
constexpr size_t kHeadBytes = 64 << 10;

bool picture_extension(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
  return ext == "BMP" || ext == "PNG";
}

bool json_extension(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == "json";
}

// A frame list is small: a few hundred bytes a frame.
constexpr uintmax_t kMaxFrameListBytes = uintmax_t(16) << 20;

// The frames of a sheet's frame list (as extract --sheets writes it: its
// "frames" by name, each with its "frame" rectangle, and the sheet's size
// in "meta"), as files of their own. false when the list cannot be read or
// is not one.
bool sheet_frames(const std::string& list, const std::string& sheet_path,
                  const std::string& sheet_full, const PictureSet* set,
                  std::vector<FoundFile>& frames) {
  std::error_code ec;
  const fs::path at = io::fs_path(list);
  const uintmax_t size = fs::file_size(at, ec);
  if (ec || size > kMaxFrameListBytes || !fs::is_regular_file(at, ec)) return false;
  std::ifstream in(at, std::ios::binary);
  const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return false;
  const auto number = [](const nlohmann::json& o, const char* key, int32_t& out) {
    if (!o.is_object() || !o.contains(key) || !o[key].is_number_integer()) return false;
    const int64_t v = o[key].get<int64_t>();
    if (v < 0 || v > kMaxPictureFileSide) return false;
    out = int32_t(v);
    return true;
  };
  int32_t sheet_w = 0, sheet_h = 0;
  if (!doc.contains("meta") || !doc["meta"].is_object() || !doc["meta"].contains("size") ||
      !number(doc["meta"]["size"], "w", sheet_w) || !number(doc["meta"]["size"], "h", sheet_h) ||
      !doc.contains("frames") || !doc["frames"].is_object())
    return false;
  for (const auto& [name, entry] : doc["frames"].items()) {
    FoundFile f{sheet_path + " (frame " + name + ")", sheet_full, set, name};
    f.frame = true;
    f.sheet_width = sheet_w;
    f.sheet_height = sheet_h;
    if (!entry.is_object() || !entry.contains("frame") || !number(entry["frame"], "x", f.x) ||
        !number(entry["frame"], "y", f.y) || !number(entry["frame"], "w", f.width) ||
        !number(entry["frame"], "h", f.height))
      return false;
    frames.push_back(std::move(f));
  }
  return true;
}

// What extract writes beside its pictures when asked: the gallery page and
// the manifest (any .json name), which are no pictures to put back.
bool beside_the_pictures(const std::string& name) {
  return name == "index.html" ||
         (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0);
}

// A file this run is writing under a temporary name (NEW, being copied
// while the folders are listed, where the system has no unnamed files):
// neither a picture nor a file to warn about.
bool this_runs_file(const std::string& name) {
  long pid = 0;
  return io::parse_temp_name(name, pid) && pid == io::system::process_id();
}

// The files of one folder, sorted by name, into found or ignored. Sorted as
// names, not as paths: comparing paths parses them anew each time, and that
// was most of the time of a folder of some thousand pictures. Whatever
// stands at a picture file's name is found, whatever its type: what it is
// (a FIFO, a folder, a link to a device) is said when it is read, and only
// when it names a picture.
void take_folder(const fs::path& folder, const std::string& below, const PictureSet* set,
                 std::vector<FoundFile>& found, std::vector<std::string>& ignored) {
  std::error_code ec;
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    std::string name = io::text_of(e.path().filename());
    if (!this_runs_file(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  const std::string prefix = below.empty() ? below : below + "/";
  const std::string full = io::text_of(folder);
  // Sheets: a picture file with a frame list of its stem beside it.
  std::map<std::string, std::string> picture_of;  // stem -> picture file name
  for (const std::string& name : names)
    if (picture_extension(name)) picture_of[inject::name_stem(name)] = name;
  std::set<std::string> taken;
  for (const std::string& name : names) {
    if (!json_extension(name)) continue;
    auto picture = picture_of.find(inject::name_stem(name));
    if (picture == picture_of.end()) continue;
    std::vector<FoundFile> frames;
    if (!sheet_frames(io::joined(full, name), prefix + picture->second,
                      io::joined(full, picture->second), set, frames))
      continue;
    found.insert(found.end(), frames.begin(), frames.end());
    taken.insert(name);
    taken.insert(picture->second);
  }
  for (const std::string& name : names) {
    if (taken.count(name) != 0) continue;
    if (below.empty() && set == nullptr && beside_the_pictures(name)) continue;
    if (picture_extension(name))
      found.push_back({prefix + name, io::joined(full, name), set, inject::name_stem(name)});
    else
      ignored.push_back(prefix + name);
  }
}

// Why what stands at `path` (of that kind, links followed) is not read.
std::string not_a_file(const std::string& path, io::EntryKind kind) {
  const char* words = kind == io::EntryKind::kFolder ? "a folder"
                      : kind == io::EntryKind::kFifo ? "a FIFO"
                      : kind == io::EntryKind::kCharDevice || kind == io::EntryKind::kBlockDevice
                          ? "a device"
                      : kind == io::EntryKind::kSocket ? "a socket"
                                                       : "not a regular file";
  io::EntryInfo link;
  const bool linked = io::entry_at(path, false, link) && link.kind == io::EntryKind::kLink;
  return std::string(linked ? "is a link to " : "is ") + words + ", not a picture file";
}

// Why the file open at fd, of `size` bytes, more than a file of the
// picture's size needs, is not read whole: its size in pixels, where its
// header says one that is not the picture's, else its size in bytes.
std::string too_large(int fd, uint64_t size, uint64_t most, const PictureFileLimits& limits) {
  std::unique_ptr<uint8_t[]> head(new uint8_t[kHeadBytes]);
  const size_t got = io::read_at(fd, head.get(), kHeadBytes, 0);
  gallery::PictureHeader h;
  if (got > 0 && gallery::read_picture_header(ByteView{head.get(), got}, size, h) == kOk) {
    const std::string fault = picture_size_fault(
        h.format == gallery::PictureFormat::png ? "PNG" : "BMP", h.width, h.height, false, limits);
    if (!fault.empty()) return fault;
  }
  if (limits.width == 0)
    return "is " + with_commas(size) + " bytes; at most " + with_commas(most) + " are read";
  return "is " + with_commas(size) + " bytes; a picture file of " + std::to_string(limits.width) +
         " x " + std::to_string(limits.height) + " needs at most " + with_commas(most);
}

}  // namespace

bool find_picture_files(const std::string& dir, const std::vector<const PictureSet*>& sets,
                        bool flat, std::vector<FoundFile>& found, std::vector<std::string>& ignored,
                        std::string& why) {
  std::error_code ec;
  if (!fs::is_directory(io::fs_path(dir), ec)) {
    why = dir + ": no such folder";
    return false;
  }
  if (flat) {
    take_folder(io::fs_path(dir), "", nullptr, found, ignored);
    return true;
  }
  std::vector<fs::directory_entry> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(io::fs_path(dir), ec))
    entries.push_back(e);
  if (ec) {
    why = dir + ": " + ec.message();
    return false;
  }
  std::sort(entries.begin(), entries.end());
  for (const fs::directory_entry& e : entries) {
    const std::string name = io::text_of(e.path().filename());
    if (beside_the_pictures(name) || this_runs_file(name)) continue;
    const PictureSet* set = find_set_by_name(name.c_str());
    if (set != nullptr && e.is_directory(ec)) {
      if (std::find(sets.begin(), sets.end(), set) != sets.end())
        take_folder(e.path(), name, set, found, ignored);
      continue;
    }
    ignored.push_back(name);
  }
  return true;
}

bool read_found_bytes(const FoundFile& file, uint64_t most, const PictureFileLimits& limits,
                      FileBytes& out, std::string& why) {
  // Opened without blocking: a FIFO put at the name since the listing holds
  // open() until a writer comes (and a device's open may wait too). Links
  // are followed, as set folders are; what they point at must be a file.
  const int fd = io::open_for_reading(file.full, true);
  io::EntryInfo st;
  if (fd < 0) {
    const int error = errno;
    // A socket cannot be opened at all, nor a link to nothing: say what
    // stands there.
    io::EntryInfo link;
    if (io::entry_at(file.full, true, st) && st.kind != io::EntryKind::kRegular)
      why = not_a_file(file.full, st.kind);
    else if (error == ENOENT && io::entry_at(file.full, false, link) &&
             link.kind == io::EntryKind::kLink)
      why = "is a link to nothing there";
    else
      why = std::strerror(error);
    return false;
  }
  const bool measured = io::entry_of(fd, st);
  if (!measured || st.kind != io::EntryKind::kRegular) {
    why = measured ? not_a_file(file.full, st.kind) : std::strerror(errno);
    io::close_file(fd);
    return false;
  }
  // Measured, then read in one go: a read asks for a byte more than the
  // file holds, which tells a file that grew meanwhile. None is read that is
  // larger than `most`, so that a run holds at most some megabytes a job
  // whatever the files.
  const uint64_t size = st.size;
  if (size > most) {
    why = too_large(fd, size, most, limits);
    io::close_file(fd);
    return false;
  }
  // Not set to zeros first: every byte is read over.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size_t(size) + 1]);
  const size_t got = io::read_at(fd, bytes.get(), size_t(size) + 1, 0);
  io::close_file(fd);
  if (got != size_t(size)) {
    why = "cannot be read";
    return false;
  }
  out.data = std::move(bytes);
  out.size = got;
  return true;
}

namespace {

// Reads the file at `full` whole into a picture of width x height pixels.
bool read_picture_at(const FoundFile& file, int32_t width, int32_t height, PictureFile& picture,
                     std::string& why) {
  // None is read that is larger than a file of the picture's size needs.
  PictureFileLimits limits;
  limits.width = width;
  limits.height = height;
  FileBytes bytes;
  return read_found_bytes(file, most_picture_file_bytes(width, height), limits, bytes, why) &&
         read_picture_file(bytes.data.get(), bytes.size, limits, picture, why);
}

}  // namespace

bool read_found_file(const FoundFile& file, int32_t width, int32_t height, PictureFile& picture,
                     std::string& why) {
  if (!file.frame) return read_picture_at(file, width, height, picture, why);
  PictureFile sheet;
  if (!read_picture_at(file, file.sheet_width, file.sheet_height, sheet, why)) return false;
  if (int64_t(file.x) + file.width > sheet.width || int64_t(file.y) + file.height > sheet.height) {
    why = "its frame lies outside the sheet";
    return false;
  }
  // The frame cut out, as its own picture.
  const size_t unit = sheet.indexed ? 1 : 4;
  picture = PictureFile{};
  picture.width = file.width;
  picture.height = file.height;
  picture.indexed = sheet.indexed;
  picture.file_depth = sheet.file_depth;
  picture.palette = sheet.palette;
  picture.has_alpha = sheet.has_alpha;
  picture.pixels.resize(size_t(file.width) * size_t(file.height) * unit);
  for (int32_t y = 0; y < file.height; ++y)
    std::copy_n(&sheet.pixels[(size_t(file.y + y) * size_t(sheet.width) + size_t(file.x)) * unit],
                size_t(file.width) * unit, &picture.pixels[size_t(y) * size_t(file.width) * unit]);
  return true;
}

}  // namespace orvalis::cli
