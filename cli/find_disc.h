#pragma once
// SOURCE left out: the disc is looked for among the mounted filesystems
// (/proc/self/mounts), those whose root holds DATA.0 (in any case). Removable
// media, mounted under /media or /run/media, come first.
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

}  // namespace orvalis::cli
