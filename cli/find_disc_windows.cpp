// The disc among the drives, when SOURCE is left out (Windows).
#include <windows.h>

#include "cli/find_disc.h"
#include "cli/messages.h"
#include "cli/usage.h"
#include "extract/archive.h"

namespace orvalis::cli {

namespace {

// Compared by range, so the locale cannot let other letters in.
bool drive_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string drive_root(const std::string& given) {
  const bool letter = given.size() >= 2 && drive_letter(given[0]) && given[1] == ':';
  if (!letter || given.size() > 3 || (given.size() == 3 && given[2] != '\\' && given[2] != '/'))
    return {};
  return given.substr(0, 2) + "\\";
}

std::string drive_device(const std::string& given) {
  // There is no backslash at the end: with one, the name would mean the root folder of the volume
  // instead of the raw device.
  return drive_root(given).empty() ? std::string() : "\\\\.\\" + given.substr(0, 2);
}

bool find_mounted_disc(const std::string& command, std::string& source) {
  // A drive without a medium (a disc drive standing empty) answers "not
  // ready" instead of asking the user to insert one.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const DWORD drives = GetLogicalDrives();
  std::vector<std::string> optical, other;
  size_t looked = 0;
  for (int i = 0; i < 26; ++i) {
    // Bit 0 of the mask stands for A, so bit 3 stands for D.
    if ((drives & (DWORD(1) << i)) == 0) continue;
    const std::string letter = std::string(1, char('A' + i)) + ":";
    const std::wstring root = {wchar_t(L'A' + i), L':', L'\\'};
    const UINT type = GetDriveTypeW(root.c_str());
    if (type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN) continue;
    ++looked;
    // The root is probed with its backslash, but the list keeps the bare letter and colon, and
    // that form becomes the source.
    if (!archive_file_in(letter + "\\").empty())
      (type == DRIVE_CDROM ? optical : other).push_back(letter);
  }
  // Optical drives come first in the list the user chooses from. The order settles nothing by
  // itself: two matches are an error even if just one is optical.
  optical.insert(optical.end(), other.begin(), other.end());
  const std::vector<std::string>& found = optical;
  if (found.size() == 1) {
    source = found[0];
    say_error("SOURCE not given: using " + source + ", the drive that holds DATA.0");
    return true;
  }
  if (found.empty()) {
    usage_error(command, "SOURCE not given, and none of the " + with_commas(looked) +
                             " drives holds DATA.0 at its root; name DATA.0, a folder, an "
                             "image or a drive");
    return false;
  }
  std::string list;
  for (const std::string& f : found) list += (list.empty() ? "" : ", ") + f;
  usage_error(command, "SOURCE not given, and " + with_commas(found.size()) +
                           " drives hold DATA.0: " + list + "; name one as SOURCE");
  return false;
}

}  // namespace orvalis::cli
