#include "cli/inject_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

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

// The files of one folder, sorted, into found or ignored.
void take_folder(const fs::path& folder, const std::string& below, const PictureSet* set,
                 std::vector<FoundFile>& found, std::vector<std::string>& ignored) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) entries.push_back(e);
  std::sort(entries.begin(), entries.end());
  for (const fs::directory_entry& e : entries) {
    const std::string name = e.path().filename().string();
    const std::string path = below.empty() ? name : below + "/" + name;
    if (e.is_regular_file(ec) && picture_extension(name))
      found.push_back({path, e.path().string(), set, name_stem(name)});
    else
      ignored.push_back(path);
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
  std::error_code ec;
  const uintmax_t size = fs::file_size(file.full, ec);
  if (ec) {
    why = ec.message();
    return false;
  }
  if (size > kMaxFileBytes) {
    why = "larger than any picture file of the game (" + std::to_string(size) + " bytes)";
    return false;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  std::FILE* in = std::fopen(file.full.c_str(), "rb");
  const bool read = in != nullptr && std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
  if (in != nullptr) std::fclose(in);
  if (!read) {
    why = "cannot be read";
    return false;
  }
  return read_picture_file(bytes.data(), bytes.size(), picture, why);
}

}  // namespace orvalis::cli
