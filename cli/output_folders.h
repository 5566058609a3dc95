#pragma once
// The folders of an extract run: the output folder and the sets' folders
// below it, made when their first picture comes. A folder that cannot be
// made is said once; the folders the run made are kept, so that those left
// empty (a skipped set's) can be removed at the end.
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orvalis::cli {

class OutputFolders {
 public:
  explicit OutputFolders(const std::string& out_dir) : out_dir_(out_dir) {}

  // Thread-safe. Makes out_dir/relative (out_dir itself when relative is
  // empty) and the folders above it. false, once said with the set's name,
  // when it cannot be made or is no folder: into `said` when given (for the
  // caller to say in its order), else at once.
  bool ensure(const char* set, const std::string& relative, std::string* said = nullptr);

  // The folders made, outer ones first.
  std::vector<std::string> made() const { return made_; }

 private:
  const std::string& out_dir_;
  std::mutex lock_;
  std::map<std::string, bool> state_;
  std::vector<std::string> made_;
};

// Removes the folders in `made` (outer ones first) that hold nothing; the
// output folder itself only when `out_too`.
void remove_empty_folders(const std::vector<std::string>& made, const std::string& out_dir,
                          bool out_too);

}  // namespace orvalis::cli
