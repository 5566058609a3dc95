#include "cli/file_identity.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace orvalis::cli {

namespace {

namespace fs = std::filesystem;

bool same_inode(const std::string& a, const std::string& b, bool& both_there) {
  struct stat sa, sb;
  both_there = ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0;
  return both_there && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string folder_of(const fs::path& path) {
  const fs::path parent = path.parent_path();
  return parent.empty() ? "." : parent.string();
}

}  // namespace

bool names_one_folder(const std::string& a, const std::string& b) {
  bool both_there = false;
  const bool same = same_inode(a, b, both_there);
  if (both_there) return same;
  std::error_code ea, eb;
  const fs::path pa = fs::weakly_canonical(fs::absolute(a, ea), ea);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b, eb), eb);
  return !ea && !eb && pa == pb;
}

bool names_one_file(const std::string& a, const std::string& b) {
  bool both_there = false;
  const bool same = same_inode(a, b, both_there);
  if (both_there) return same;
  const fs::path pa(a), pb(b);
  const fs::path name = pa.filename();
  if (name.empty() || name == "." || name == ".." || name != pb.filename()) return false;
  return names_one_folder(folder_of(pa), folder_of(pb));
}

}  // namespace orvalis::cli
