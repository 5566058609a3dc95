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

#include "cli/messages.h"  // with_commas

namespace orvalis::cli {

namespace fs = std::filesystem;

namespace {

// The largest file read as a picture: more than any picture of the game in
// any form an editor saves (a 512 x 256 picture as 32-bit BMP is 512 KiB).
constexpr uintmax_t kMaxFileBytes = uintmax_t(64) << 20;

bool picture_extension(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
  return ext == "BMP" || ext == "PNG";
}

// The files of one folder, sorted by name, into found or ignored. Sorted as
// names, not as paths: comparing paths parses them anew each time, and with
// the type the listing gives, that was most of the time of a folder of some
// thousand pictures.
void take_folder(const fs::path& folder, const std::string& below, const PictureSet* set,
                 std::vector<FoundFile>& found, std::vector<std::string>& ignored) {
  std::error_code ec;
  std::vector<std::pair<std::string, bool>> entries;  // name, a plain file
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
    entries.emplace_back(e.path().filename().string(), e.is_regular_file(ec));
  std::sort(entries.begin(), entries.end());
  const std::string prefix = below.empty() ? below : below + "/";
  std::string full = folder.string();
  if (!full.empty() && full.back() != '/') full += '/';
  for (const auto& [name, plain] : entries) {
    if (plain && picture_extension(name))
      found.push_back({prefix + name, full + name, set, name_stem(name)});
    else
      ignored.push_back(prefix + name);
  }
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

bool read_found_file(const FoundFile& file, PictureFile& picture, std::string& why) {
  // Opened, measured and read in one go: a read asks for a byte more than
  // the file holds, which tells a file that grew meanwhile.
  const int fd = ::open(file.full.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  const uintmax_t size = uintmax_t(st.st_size);
  if (size > kMaxFileBytes) {
    ::close(fd);
    why = "larger than any picture file of the game (" + with_commas(size) + " bytes)";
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
  return read_picture_file(bytes.get(), got, picture, why);
}

}  // namespace orvalis::cli
