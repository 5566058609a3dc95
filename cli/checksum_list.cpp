#include "cli/checksum_list.h"

namespace orvalis::cli {

std::string checksum_list(const std::vector<FileRecord>& files) {
  std::string text;
  for (const FileRecord& f : files) {
    std::string path;
    bool escaped = false;
    for (char c : f.path) {
#ifdef _WIN32
      // The list reads the same on every system: '/' between folders, as
      // sha256sum takes them there too.
      if (c == '\\') c = '/';
#endif
      if (c == '\\' || c == '\n') escaped = true;
      path += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : std::string(1, c);
    }
    text += (escaped ? "\\" : "") + f.sha256 + "  " + path + "\n";
  }
  return text;
}

}  // namespace orvalis::cli
