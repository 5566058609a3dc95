#pragma once
// Whether a file standing at a name already is what writing it anew would
// make: then it is left as it is. Replacing it would give the same bytes
// under the same name, only a newer modification time and a new inode; to
// be sure of "the same", the file must be a regular file of this process's
// user, with the group and the mode a new file in that folder gets, so that
// nobody can change it afterwards who could not change a new one.
//
// One file per system: unchanged_file_posix.cpp, and unchanged_file_windows.cpp,
// where no file is taken as unchanged: what a new file gets there is its
// folder's inherited access rights, which are not compared.
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvalis::cli {

// What a file this process creates in a folder gets besides its bytes.
struct NewFileLooks {
  bool known = false;  // false: never taken as unchanged
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t mode = 0;  // permission bits
};

// For that folder (the group of a set-group-ID folder passes to new files),
// with the process's umask. Unknown when the umask cannot be read.
NewFileLooks new_file_looks(const std::string& folder);

// Whether path is a regular file (never followed through a link, never a
// FIFO opened to wait) of those looks holding exactly the size bytes at data;
// if so, it is kept as written now: its modification time becomes the
// present, as a new file's would (and differs from the one it had, so that a
// run that made this file, and removes its files when its set fails, leaves
// it). Reads it in page-aligned pieces, stopping at the first difference.
bool keep_if_unchanged(const std::string& path, const uint8_t* data, size_t size,
                       const NewFileLooks& looks);

}  // namespace orvalis::cli
