#include "cli/output_folders.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "cli/messages.h"

namespace orvalis::cli {

namespace fs = std::filesystem;

bool OutputFolders::ensure(const char* set, const std::string& relative, std::string* said) {
  const std::string folder = relative.empty() ? out_dir_ : out_dir_ + "/" + relative;
  std::lock_guard<std::mutex> hold(lock_);
  const auto known = state_.find(folder);
  if (known != state_.end()) return known->second;
  // The folders that do not exist yet, outer ones first.
  std::vector<std::string> missing;
  std::error_code ec;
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
  for (const std::string& m : missing)
    if (fs::is_directory(m, ec)) made_.push_back(m);
  state_[folder] = ok;
  return ok;
}

void remove_empty_folders(const std::vector<std::string>& made, const std::string& out_dir,
                          bool out_too) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    if (!out_too && fs::path(*it) == fs::path(out_dir)) continue;
    ::rmdir(it->c_str());  // only when empty
  }
}

}  // namespace orvalis::cli
