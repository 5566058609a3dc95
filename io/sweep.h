#pragma once
// Temporary files that runs killed outright (SIGKILL, a crash) left behind.
#include <string>

namespace orvalis::io {

// Removes from folder (not below it) the files that this tool made under a
// temporary name (temp_name.h, check digits and all) and that no live run
// holds: a run holds the lock on each of its temporary files while it
// stands (pending_file.h), and locks are seen across PID namespaces (a
// container sharing the folder), where process ids are not. A link or
// anything but a regular file of such a name stays. Answers how many it
// removed.
int remove_stale_temps(const std::string& folder);

}  // namespace orvalis::io
