/*
 * Makes and recognises the temporary names that stand beside a file while it is written.
 * temp_name_beside and parse_temp_name must agree to the byte: both hash all that comes before the
 * check digits, without the folder, so a change to one alone makes the tool disown its own files.
 * name_of goes back to NAME through parse_temp_name and leaves a name that does not pass as it is.
 */
#include "io/temp_name.h"

#include <cstdint>
#include <cstring>

#include "io/system.h"

namespace orvalis::io {

namespace {

constexpr const char kEnd[] = ".part";
constexpr size_t kEndLength = sizeof kEnd - 1;
constexpr size_t kDrawn = 8, kCheck = 8;  // digits of RANDOM
constexpr size_t kMostPidDigits = 9;
constexpr char kHex[] = "0123456789abcdef";

// FNV-1a over ".NAME.PID-" and the drawn digits: not a secret (anyone can
// make a name that passes), only a mark that one chance in four thousand
// million of the names a user may give a file of this form carries.
uint32_t check_of(const char* text, size_t length) {
  uint32_t h = 2166136261u;
  // The cast gives names with bytes above 127 the same hash whether char is signed or not.
  for (size_t i = 0; i < length; ++i) h = (h ^ uint8_t(text[i])) * 16777619u;
  return h;
}

// Highest digit first, leading zeros kept: byte 10 gives "0a". The fixed width lets
// parse_temp_name count back from the end.
void append_hex(std::string& out, uint32_t v, size_t digits) {
  for (size_t i = digits; i-- > 0;) out += kHex[(v >> (4 * i)) & 15];
}

// False for an empty range, so a PID without digits never reaches stol. The zero byte is refused
// by itself, because strchr would find it at the end of allowed.
bool all_digits(const std::string& s, size_t from, size_t to, const char* allowed) {
  if (from >= to) return false;
  for (size_t i = from; i < to; ++i)
    if (s[i] == '\0' || std::strchr(allowed, s[i]) == nullptr) return false;
  return true;
}

size_t last_separator(const std::string& path) {
  return path.find_last_of(system::kSeparators);
}

}  // namespace

std::string temp_name_beside(const std::string& path) {
  const size_t slash = last_separator(path);
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  uint8_t drawn[kDrawn / 2];
  system::random_bytes(drawn, sizeof drawn);
  std::string name = "." + (slash == std::string::npos ? path : path.substr(slash + 1)) + "." +
                     std::to_string(system::process_id()) + "-";
  for (const uint8_t byte : drawn) append_hex(name, byte, 2);
  append_hex(name, check_of(name.data(), name.size()), kCheck);
  return folder + name + kEnd;
}

bool parse_temp_name(const std::string& file_name, long& pid) {
  const size_t size = file_name.size();
  if (size < kEndLength + 1 || file_name[0] != '.' ||
      file_name.compare(size - kEndLength, kEndLength, kEnd) != 0)
    return false;
  const size_t end = size - kEndLength;  // one past RANDOM
  if (end < kDrawn + kCheck + 1) return false;
  const size_t dash = end - kDrawn - kCheck - 1;
  if (file_name[dash] != '-' || !all_digits(file_name, dash + 1, end, kHex)) return false;
  const size_t dot = file_name.rfind('.', dash);
  if (dot == std::string::npos || dot < 2) return false;  // NAME is not empty
  // Nine digits fit a 32-bit long, so stol cannot throw.
  if (dash - dot - 1 > kMostPidDigits || !all_digits(file_name, dot + 1, dash, "0123456789"))
    return false;
  std::string checked = file_name.substr(0, dash + 1 + kDrawn);
  const std::string expected = checked;
  append_hex(checked, check_of(expected.data(), expected.size()), kCheck);
  if (file_name.compare(0, end, checked) != 0) return false;
  pid = std::stol(file_name.substr(dot + 1, dash - dot - 1));
  return true;
}

std::string name_of(const std::string& path) {
  const size_t slash = last_separator(path);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  long pid = 0;
  if (parse_temp_name(name, pid)) {
    // The search starts at the last PID digit: for ".a.png.42-", 16 digits and ".part", size 31,
    // that is 31 - 23 = 8, and the dot found at 6 leaves "a.png".
    const size_t dot = name.rfind('.', name.size() - kEndLength - kDrawn - kCheck - 2);
    name = name.substr(1, dot - 1);
  }
  return name;
}

std::string folder_of(const std::string& path) {
  const size_t slash = last_separator(path);
  // A separator at the very start is kept, since cutting it would leave an empty folder.
  return slash == std::string::npos ? "." : slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace orvalis::io
