#include "cli/output_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "cli/file_identity.h"
#include "gallery/gallery.h"

namespace orvalis::cli {

namespace {

namespace fs = std::filesystem;

std::string reason(int error) {
  return std::strerror(error);
}

// Makes and removes a folder of a name no one uses in `dir`: the one test
// that answers as the run would (permissions, a read-only system, a
// pseudo-file system that takes no new names). 0 or the errno.
int probe_folder(const std::string& dir) {
  std::string name = dir + "/.orvalis-probe-XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return errno;
  ::rmdir(buffer.data());
  return 0;
}

// A file in `dir`, made and removed the same way.
int probe_file(const std::string& dir) {
  std::string name = dir + "/.orvalis-probe-XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = ::mkstemp(buffer.data());
  if (fd < 0) return errno;
  ::close(fd);
  ::unlink(buffer.data());
  return 0;
}

// The nearest path at or above `path` that exists, "." for a relative path
// none of whose parts exist.
fs::path nearest_existing(const fs::path& path) {
  std::error_code ec;
  for (fs::path p = path; !p.empty(); p = p.parent_path()) {
    if (fs::exists(fs::symlink_status(p, ec))) return p;
    if (p == p.parent_path()) break;
  }
  return ".";
}

}  // namespace

bool check_output_folder(const std::string& out, std::string& why) {
  const std::string head = "--out " + out + ": ";
  struct stat st;
  if (::stat(out.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      why = head + "exists and is not a folder";
      return false;
    }
    if (const int error = probe_folder(out)) {
      why = head + "cannot be written into: " + reason(error);
      return false;
    }
    return true;
  }
  if (errno != ENOENT && errno != ENOTDIR) {
    why = head + reason(errno);
    return false;
  }
  const fs::path above = nearest_existing(fs::path(out).parent_path());
  const std::string base = above.string();
  if (::stat(base.c_str(), &st) != 0) {
    why = head + "cannot be created: " + base + ": " + reason(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = head + "cannot be created: " + base + " is a file, not a folder";
    return false;
  }
  if (const int error = probe_folder(base)) {
    why = head + "cannot be created in " + base + ": " + reason(error);
    return false;
  }
  return true;
}

bool check_manifest_path(const std::string& manifest, const std::string& out, std::string& why) {
  const std::string head = "--manifest " + manifest + ": ";
  struct stat st;
  if (::stat(manifest.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    why = head + "is a folder";
    return false;
  }
  fs::path parent = fs::path(manifest).parent_path();
  if (parent.empty()) parent = ".";
  // In the output folder, which the run makes when it is missing.
  std::error_code ec_parent, ec_out;
  const fs::path parent_at = fs::weakly_canonical(parent, ec_parent);
  const fs::path out_at = fs::weakly_canonical(out, ec_out);
  if (!ec_parent && !ec_out && parent_at == out_at) return true;
  const std::string dir = parent.string();
  if (::stat(dir.c_str(), &st) != 0) {
    why = head + "its folder " + dir + " cannot be used: " + reason(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = head + dir + " is a file, not a folder";
    return false;
  }
  if (const int error = probe_file(dir)) {
    why = head + "cannot be written in " + dir + ": " + reason(error);
    return false;
  }
  return true;
}

bool check_manifest_apart(const std::string& manifest, const std::vector<KeptFile>& kept,
                          std::string& why) {
  for (const KeptFile& k : kept) {
    if (!names_one_file(manifest, k.path)) continue;
    why = "--manifest " + manifest + ": is " + k.what + " (" + k.path +
          ") itself: the manifest would replace it; name another file";
    return false;
  }
  return true;
}

bool check_manifest_clear_of_pictures(const std::string& manifest, const std::string& out,
                                      const std::vector<const PictureSet*>& sets,
                                      const OutputOptions& options, bool gallery,
                                      std::string& why) {
  const fs::path path(manifest);
  const std::string folder = path.parent_path().empty() ? "." : path.parent_path().string();
  const std::string name = path.filename().string();
  const std::string head = "--manifest " + manifest + ": is where ";
  const std::string tail = ": the manifest would replace it; name another file";
  if (gallery && name == "index.html" && names_one_folder(folder, out)) {
    why = head + "--gallery writes its page" + tail;
    return false;
  }
  // Case-blind, as a file system may be.
  std::string extension = path.extension().string();
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (extension != (options.format == Format::kPng ? ".png" : ".bmp")) return true;
  const gallery::NameClass named = gallery::classify_name(name);
  const auto chosen = std::find_if(sets.begin(), sets.end(),
                                   [&named](const PictureSet* s) { return named.set == s->name; });
  if (chosen == sets.end()) return true;
  const std::string set_folder = options.flat ? out : out + "/" + (*chosen)->folder;
  if (!names_one_folder(folder, set_folder)) return true;
  why = head + "extract writes a picture of " + (*chosen)->name + tail;
  return false;
}

}  // namespace orvalis::cli
