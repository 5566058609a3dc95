/*
 * Makes the folders a run writes into and remembers what already stood in them. ensure settles a
 * folder once under lock_ and keeps the answer in state_; when the folder was there before,
 * read_folder fills its entry in listings_. existing answers from that snapshot without going to
 * the disk, so it knows a folder only after ensure has come to it. made_ gathers what the run
 * created, for remove_empty_folders to clear at the end.
 */
#include "cli/output_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "cli/messages.h"

namespace orvalis::cli {

namespace fs = std::filesystem;

bool OutputFolders::ensure(const char* set, const std::string& relative, std::string* said) {
  const std::string folder = relative.empty() ? out_dir_ : out_dir_ + "/" + relative;
  std::lock_guard<std::mutex> hold(lock_);
  // A failure is kept as well: a later call for the same folder gets false at once and leaves
  // `said` untouched.
  const auto known = state_.find(folder);
  if (known != state_.end()) return known->second;
  // The folders that do not exist yet, outer ones first.
  std::vector<std::string> missing;
  std::error_code ec;
  // When neither stands, out/portraits gives out, then out/portraits. symlink_status does not
  // follow links, so a dangling link counts as standing and is not listed as made.
  for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec));
       p = p.parent_path()) {
    missing.insert(missing.begin(), p.string());
    if (p == p.parent_path()) break;
  }
  fs::create_directories(folder, ec);
  const bool ok = !ec && fs::is_directory(folder);
  if (!ok) {
    const std::string text = std::string(set) + ": cannot create the folder " + folder + ": " +
                             (ec ? ec.message() : "not a folder");
    if (said != nullptr)
      *said = text;
    else
      say_error(text);
  }
  // This runs after a failure too, so outer folders made before an inner one failed are still
  // recorded.
  for (const std::string& m : missing)
    if (fs::is_directory(m, ec)) made_.push_back(m);
  // A folder this run made holds nothing of an earlier one.
  if (ok && (missing.empty() || missing.back() != folder)) read_folder(folder);
  state_[folder] = ok;
  return ok;
}

// ensure calls this with lock_ held, so it must not be taken again here.
void OutputFolders::read_folder(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;  // then nothing is known to stand there
  Listing& listing = listings_[folder];
  struct stat st;
  if (::fstat(::dirfd(dir), &st) == 0) listing.looks = new_file_looks(st);
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
      continue;
    // Where the file system does not tell the kind, the writer's check does.
    const bool regular = e->d_type == DT_REG || e->d_type == DT_UNKNOWN;
    listing.names.emplace(e->d_name, regular ? Standing::kRegular : Standing::kOther);
  }
  ::closedir(dir);
}

Existing OutputFolders::existing(const std::string& relative_path) {
  {
    // Into folders this run made, as a fresh run writes, nothing stood.
    std::lock_guard<std::mutex> hold(lock_);
    if (listings_.empty()) return {};
  }
  const size_t slash = relative_path.find_last_of('/');
  // The folder must be spelled just as ensure spells it, since that string is the key into
  // listings_.
  const std::string folder =
      slash == std::string::npos ? out_dir_ : out_dir_ + "/" + relative_path.substr(0, slash);
  const std::string name =
      slash == std::string::npos ? relative_path : relative_path.substr(slash + 1);
  Existing found;
  std::lock_guard<std::mutex> hold(lock_);
  const auto listing = listings_.find(folder);
  if (listing == listings_.end()) return found;
  const auto standing = listing->second.names.find(name);
  if (standing == listing->second.names.end()) return found;
  found.standing = standing->second;
  found.looks = listing->second.looks;
  return found;
}

void remove_empty_folders(const std::vector<std::string>& made, const std::string& out_dir,
                          bool out_too) {
  // Inner folders go first, because rmdir refuses a folder that still holds another.
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    if (!out_too && fs::path(*it) == fs::path(out_dir)) continue;
    ::rmdir(it->c_str());  // only when empty
  }
}

}  // namespace orvalis::cli
