/*
 * Passes arguments and output bytes through unconverted, and asks isatty about descriptor 2, which
 * is standard error.
 */
#include <unistd.h>

#include "cli/terminal.h"

namespace orvalis::cli {

std::vector<std::string> command_line(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

bool error_is_terminal() {
  return ::isatty(2) != 0;
}

void put_text(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace orvalis::cli
