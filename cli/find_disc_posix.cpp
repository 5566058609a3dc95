/*
 * Finds the disc by reading the mount table as text and probing the root of each mount point for
 * DATA.0. The parser takes the table as a string and returns the matches in order of preference;
 * the caller reads the real table and decides by their number. One match becomes the source, while
 * none or several end in a usage error and leave the source untouched. Drive letters mean nothing
 * here, so both drive functions answer with an empty string.
 */
#include "cli/find_disc.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "cli/messages.h"
#include "cli/usage.h"
#include "extract/archive.h"

namespace orvalis::cli {

namespace {

// /proc/self/mounts writes blanks, tabs, newlines and backslashes in a path
// as three octal digits after a backslash.
std::string unescape(const std::string& field) {
  auto octal = [&field](size_t at) { return field[at] >= '0' && field[at] <= '7'; };
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // Only a backslash with three octal digits after it is decoded: \040 gives 0*64 + 4*8 + 0 =
    // 32, a blank. Any other backslash is copied as it stands, and the length test keeps the look
    // ahead inside the string.
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// Filesystems of the kernel's own, which never hold a disc's files.
bool pseudo(const std::string& type) {
  static const char* const kTypes[] = {
      "proc",      "sysfs",    "cgroup",      "cgroup2",  "devpts",     "mqueue",  "debugfs",
      "tracefs",   "pstore",   "bpf",         "configfs", "securityfs", "fusectl", "autofs",
      "hugetlbfs", "devtmpfs", "binfmt_misc", "efivarfs", "nsfs"};
  return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

bool removable(const std::string& point) {
  return point.rfind("/media/", 0) == 0 || point.rfind("/run/media/", 0) == 0;
}

}  // namespace

std::vector<std::string> mounted_archives(const std::string& mounts, size_t& looked) {
  std::vector<std::string> first, later;
  looked = 0;
  std::istringstream lines(mounts);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string device, point, type;
    // Splitting at blanks works only because blanks inside a path are escaped, so the path is
    // decoded after the split. Short lines and kernel filesystems are passed over before the
    // count.
    if (!(fields >> device >> point >> type) || pseudo(type)) continue;
    point = unescape(point);
    ++looked;
    std::vector<std::string>& list = removable(point) ? first : later;
    // A mount point can be listed more than once, when one filesystem is mounted over another. It
    // still adds to the count but enters the result once, so it cannot pass for two discs.
    if (std::find(first.begin(), first.end(), point) != first.end() ||
        std::find(later.begin(), later.end(), point) != later.end())
      continue;
    if (!archive_file_in(point).empty()) list.push_back(point);
  }
  first.insert(first.end(), later.begin(), later.end());
  return first;
}

bool find_mounted_disc(const std::string& command, std::string& source) {
  std::ifstream file("/proc/self/mounts");
  std::stringstream text;
  // If the table cannot be opened the text stays empty, and the search ends as one that looked at
  // 0 filesystems.
  text << file.rdbuf();
  size_t looked = 0;
  const std::vector<std::string> found = mounted_archives(text.str(), looked);
  if (found.size() == 1) {
    source = found[0];
    say_error("SOURCE not given: using " + source + ", the mounted filesystem that holds DATA.0");
    return true;
  }
  if (found.empty()) {
    usage_error(command, "SOURCE not given, and none of the " + with_commas(looked) +
                             " mounted filesystems (/proc/self/mounts) holds DATA.0 at its root; "
                             "name DATA.0, a folder, an image or a device");
    return false;
  }
  std::string list;
  for (const std::string& f : found) list += (list.empty() ? "" : ", ") + f;
  usage_error(command, "SOURCE not given, and " + with_commas(found.size()) +
                           " mounted filesystems hold DATA.0: " + list + "; name one as SOURCE");
  return false;
}

std::string drive_root(const std::string&) {
  return {};
}

std::string drive_device(const std::string&) {
  return {};
}

}  // namespace orvalis::cli
