#pragma once
// The folders of an extract run: the output folder and the sets' folders
// below it, made when their first picture comes. A folder that cannot be
// made is said once; the folders the run made are kept, so that those left
// empty (a skipped set's) can be removed at the end. A folder that stood
// already is read once, when the run first comes to it, so that the writers
// know which names an earlier run's files hold without asking per file.
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/unchanged_file.h"

namespace orvalis::cli {

// What stood at a file's name when its folder was read.
enum class Standing {
  kNothing,  // nothing, or a folder this run made
  kRegular,  // a regular file (or one the listing could not tell)
  kOther,    // a link, a FIFO, a folder, ...
};

struct Existing {
  Standing standing = Standing::kNothing;
  NewFileLooks looks;  // what a new file in that folder gets
};

class OutputFolders {
 public:
  explicit OutputFolders(const std::string& out_dir) : out_dir_(out_dir) {}

  // Thread-safe. Makes out_dir/relative (out_dir itself when relative is
  // empty) and the folders above it, or reads it when it stands already.
  // false, once said with the set's name, when it cannot be made or is no
  // folder: into `said` when given (for the caller to say in its order), else
  // at once.
  bool ensure(const char* set, const std::string& relative, std::string* said = nullptr);

  // Thread-safe. What stood at out_dir/relative_path when ensure first came to
  // its folder (kNothing before that). Names change meanwhile: this says only
  // where to look first.
  Existing existing(const std::string& relative_path);

  // The folders made, outer ones first.
  std::vector<std::string> made() const { return made_; }

 private:
  struct Listing {
    std::unordered_map<std::string, Standing> names;
    NewFileLooks looks;
  };
  void read_folder(const std::string& folder);

  const std::string& out_dir_;
  std::mutex lock_;
  std::map<std::string, bool> state_;
  std::map<std::string, Listing> listings_;  // folders that stood already
  std::vector<std::string> made_;
};

// Removes the folders in `made` (outer ones first) that hold nothing; the
// output folder itself only when `out_too`.
void remove_empty_folders(const std::vector<std::string>& made, const std::string& out_dir,
                          bool out_too);

}  // namespace orvalis::cli
