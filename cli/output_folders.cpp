/*
 * Makes each folder of a run on first use, remembers whether it can be used, and notes the names
 * in those that stood already. ensure has to come to a folder before existing can tell anything
 * about it; both work on maps guarded by lock_. made() reads its list without the lock, so it
 * belongs after the last ensure, and remove_empty_folders then takes that list.
 */
#include "cli/output_folders.h"

#include <filesystem>
#include <system_error>

#include "cli/messages.h"
#include "io/files.h"
#include "io/system.h"

namespace orvalis::cli {

namespace fs = std::filesystem;

bool OutputFolders::ensure(const char* set, const std::string& relative, std::string* said) {
  const std::string folder = relative.empty() ? out_dir_ : io::joined(out_dir_, relative);
  // Held while the folder is made and read, so a second thread asking for it waits and finds the
  // answer. say_error takes its own lock inside this one; the order must not be reversed
  // elsewhere.
  std::lock_guard<std::mutex> hold(lock_);
  const auto known = state_.find(folder);
  // A folder that failed before answers false again without a message, and said is left as it was.
  if (known != state_.end()) return known->second;
  // The folders that do not exist yet, outer ones first.
  std::vector<std::string> missing;
  std::error_code ec;
  // Gathered before anything is made, since afterwards new folders look like old ones. With only
  // out present, out/x/y gives out/x, then out/x/y.
  for (fs::path p = io::fs_path(folder); !p.empty() && !fs::exists(fs::symlink_status(p, ec));
       p = p.parent_path()) {
    missing.insert(missing.begin(), io::text_of(p));
    if (p == p.parent_path()) break;
  }
  fs::create_directories(io::fs_path(folder), ec);
  // is_directory clears ec when it succeeds, so a failure with no error left means something other
  // than a folder stands there.
  const bool ok = !ec && fs::is_directory(io::fs_path(folder), ec);
  if (!ok) {
    const std::string text = std::string(set) + ": cannot create the folder " + folder + ": " +
                             (ec ? ec.message() : "not a folder");
    if (said != nullptr)
      *said = text;
    else
      say_error(text);
  }
  // Done after a failure too: outer folders may have been made before an inner one could not be.
  for (const std::string& m : missing)
    if (fs::is_directory(io::fs_path(m), ec)) made_.push_back(m);
  // A folder this run made holds nothing of an earlier one.
  if (ok && (missing.empty() || missing.back() != folder)) read_folder(folder);
  state_[folder] = ok;
  return ok;
}

void OutputFolders::read_folder(const std::string& folder) {
  std::vector<io::FolderEntry> entries;
  if (!io::list_folder(folder, entries)) return;  // then nothing is known to stand there
  Listing& listing = listings_[folder];
  listing.looks = new_file_looks(folder);
  // Where the file system does not tell the kind, the writer's check does.
  for (const io::FolderEntry& e : entries)
    listing.names.emplace(e.name, e.maybe_regular ? Standing::kRegular : Standing::kOther);
}

Existing OutputFolders::existing(const std::string& relative_path) {
  {
    // Into folders this run made, as a fresh run writes, nothing stood.
    std::lock_guard<std::mutex> hold(lock_);
    if (listings_.empty()) return {};
  }
  const size_t slash = relative_path.find_last_of(io::system::kSeparators);
  // Must be joined just as ensure joins it, because listings_ is searched by that text.
  const std::string folder =
      slash == std::string::npos ? out_dir_ : io::joined(out_dir_, relative_path.substr(0, slash));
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
  // Inner folders go first, so that an outer one that held only them is empty when its turn comes.
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    if (!out_too && io::fs_path(*it) == io::fs_path(out_dir)) continue;
    io::remove_empty_folder(*it);
  }
}

}  // namespace orvalis::cli
