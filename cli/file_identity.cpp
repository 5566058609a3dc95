/*
 * Compares two paths by the device and inode they reach, and falls back on their resolved spelling
 * only where either has no entry yet. The file test then needs equal last names and hands the two
 * parents to the folder test, which goes through the same two stages. Nothing is cached, so each
 * answer describes the disk at the moment of the call.
 */
#include "cli/file_identity.h"

#include <filesystem>
#include <system_error>

#include "io/files.h"

namespace orvalis::cli {

namespace {

namespace fs = std::filesystem;

bool same_inode(const std::string& a, const std::string& b, bool& both_there) {
  io::EntryInfo ia, ib;
  both_there = io::entry_at(a, true, ia) && io::entry_at(b, true, ib);
  return both_there && ia.device == ib.device && ia.inode == ib.inode;
}

std::string folder_of(const fs::path& path) {
  const fs::path parent = path.parent_path();
  // A bare name such as new.iso has an empty parent, which stands for the current folder.
  return parent.empty() ? "." : io::text_of(parent);
}

}  // namespace

bool names_one_folder(const std::string& a, const std::string& b) {
  bool both_there = false;
  const bool same = same_inode(a, b, both_there);
  if (both_there) return same;
  std::error_code ea, eb;
  const fs::path pa = fs::weakly_canonical(fs::absolute(io::fs_path(a), ea), ea);
  const fs::path pb = fs::weakly_canonical(fs::absolute(io::fs_path(b), eb), eb);
  return !ea && !eb && pa == pb;
}

bool names_one_file(const std::string& a, const std::string& b) {
  bool both_there = false;
  const bool same = same_inode(a, b, both_there);
  if (both_there) return same;
  const fs::path pa = io::fs_path(a), pb = io::fs_path(b);
  const fs::path name = pa.filename();
  if (name.empty() || name == "." || name == ".." || name != pb.filename()) return false;
  return names_one_folder(folder_of(pa), folder_of(pb));
}

}  // namespace orvalis::cli
