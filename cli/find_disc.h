#pragma once
// SOURCE left out: the disc is looked for among the mounted filesystems
// (/proc/self/mounts), those whose root holds DATA.0 (in any case). Removable
// media, mounted under /media or /run/media, come first. On Windows, among
// the drives (every letter in use), optical drives first.
//
// One file per system: find_disc_posix.cpp, find_disc_windows.cpp.
#include <string>
#include <vector>

namespace orvalis::cli {

// The mount points listed in `mounts` (the form of /proc/self/mounts) whose
// root holds DATA.0, removable media first, each once. `looked` counts the
// filesystems looked at.
std::vector<std::string> mounted_archives(const std::string& mounts, size_t& looked);

// One found: it becomes `source`, and is named on standard error. None or
// several: said (where it looked, or which to choose from), false.
bool find_mounted_disc(const std::string& command, std::string& source);

// A drive named by its letter (D: or D:\ in either case): its root folder,
// D:\ (the letter as typed), else "" (always on systems without drives).
std::string drive_root(const std::string& given);
// The same drive's raw disc, to be read as an image (\\.\D:), or "".
std::string drive_device(const std::string& given);

}  // namespace orvalis::cli
