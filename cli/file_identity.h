#pragma once
// Whether two paths lead to one file or folder, for the files a run must
// never write over (SOURCE, NEW, the pictures it writes): by what the paths
// reach, not by how they are spelt, so that symbolic links, hard links and
// bind mounts are seen through.
#include <string>

namespace orvalis::cli {

// Whether a file written at `a` (a temporary file renamed over that name)
// would be, or would replace, the file at `b`: both name an existing file of
// the same device and inode; or, where either names nothing yet, they end in
// the same name in one folder (as names_one_folder sees it).
bool names_one_file(const std::string& a, const std::string& b);

// Whether both paths lead to one folder: the same device and inode; where
// either is not there yet (a folder the run makes), the same absolute path
// once the links that exist are followed.
bool names_one_folder(const std::string& a, const std::string& b);

}  // namespace orvalis::cli
