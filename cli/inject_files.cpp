#include "cli/inject_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "cli/messages.h"
#include "gallery/picture_header.h"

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
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  const std::string prefix = below.empty() ? below : below + "/";
  std::string full = folder.string();
  if (!full.empty() && full.back() != '/') full += '/';
  for (const std::string& name : names) {
    if (picture_extension(name))
      found.push_back({prefix + name, full + name, set, name_stem(name)});
    else
      ignored.push_back(prefix + name);
  }
}

// Why what stands at `path` (of type `mode`, links followed) is not read.
std::string not_a_file(const std::string& path, mode_t mode) {
  const char* kind = S_ISDIR(mode)                    ? "a folder"
                     : S_ISFIFO(mode)                 ? "a FIFO"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                     : S_ISSOCK(mode)                 ? "a socket"
                                                      : "not a regular file";
  struct stat link;
  const bool linked = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  return std::string(linked ? "is a link to " : "is ") + kind + ", not a picture file";
}

// Why the file open at fd, of `size` bytes, more than a file of the
// picture's size needs, is not read whole: its size in pixels, where its
// header says one that is not the picture's, else its size in bytes.
std::string too_large(int fd, uint64_t size, uint64_t most, const PictureFileLimits& limits) {
  std::unique_ptr<uint8_t[]> head(new uint8_t[kHeadBytes]);
  const ssize_t got = ::pread(fd, head.get(), kHeadBytes, 0);
  gallery::PictureHeader h;
  if (got > 0 && gallery::read_picture_header(ByteView{head.get(), size_t(got)}, size, h) == kOk) {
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

std::string name_stem(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool find_picture_files(const std::string& dir, const std::vector<const PictureSet*>& sets,
                        bool flat, std::vector<FoundFile>& found, std::vector<std::string>& ignored,
                        std::string& why) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    why = dir + ": no such folder";
    return false;
  }
  if (flat) {
    take_folder(dir, "", nullptr, found, ignored);
    return true;
  }
  std::vector<fs::directory_entry> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) entries.push_back(e);
  if (ec) {
    why = dir + ": " + ec.message();
    return false;
  }
  std::sort(entries.begin(), entries.end());
  for (const fs::directory_entry& e : entries) {
    const std::string name = e.path().filename().string();
    if (name == "index.html") continue;  // the gallery page extract writes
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
  const int fd = ::open(file.full.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat st;
  if (fd < 0) {
    const int error = errno;
    // A socket cannot be opened at all, nor a link to nothing: say what
    // stands there.
    struct stat link;
    if (::stat(file.full.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      why = not_a_file(file.full, st.st_mode);
    else if (error == ENOENT && ::lstat(file.full.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      why = "is a link to nothing there";
    else
      why = std::strerror(error);
    return false;
  }
  const bool measured = ::fstat(fd, &st) == 0;
  if (!measured || !S_ISREG(st.st_mode)) {
    why = measured ? not_a_file(file.full, st.st_mode) : std::strerror(errno);
    ::close(fd);
    return false;
  }
  // Measured, then read in one go: a read asks for a byte more than the
  // file holds, which tells a file that grew meanwhile. None is read that is
  // larger than `most`, so that a run holds at most some megabytes a job
  // whatever the files.
  const uint64_t size = uint64_t(st.st_size);
  if (size > most) {
    why = too_large(fd, size, most, limits);
    ::close(fd);
    return false;
  }
  // Not set to zeros first: every byte is read over.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size_t(size) + 1]);
  size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(fd, bytes.get() + got, size_t(size) + 1 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
    if (got > size_t(size)) break;
  }
  ::close(fd);
  if (got != size_t(size)) {
    why = "cannot be read";
    return false;
  }
  out.data = std::move(bytes);
  out.size = got;
  return true;
}

bool read_found_file(const FoundFile& file, int32_t width, int32_t height, PictureFile& picture,
                     std::string& why) {
  // None is read that is larger than a file of the picture's size needs.
  PictureFileLimits limits;
  limits.width = width;
  limits.height = height;
  FileBytes bytes;
  return read_found_bytes(file, most_picture_file_bytes(width, height), limits, bytes, why) &&
         read_picture_file(bytes.data.get(), bytes.size, limits, picture, why);
}

}  // namespace orvalis::cli
