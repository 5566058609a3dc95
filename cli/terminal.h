#pragma once
// The tool's side of the console, one file per system (terminal_posix.cpp,
// terminal_windows.cpp): the arguments as the user typed them, and text
// shown as the console shows it. Every text inside the tool is UTF-8.
#include <cstdio>
#include <string>
#include <vector>

namespace orvalis::cli {

// The arguments as UTF-8 text. On Windows they are read from the wide
// command line, so that a name in any script reaches the tool whole
// (main's argv holds them in the console's code page, which may lack them).
std::vector<std::string> command_line(int argc, char** argv);

// Whether standard error is a terminal (a console), which is shown the
// progress line.
bool error_is_terminal();

// Writes UTF-8 text to standard output or standard error. On a Windows
// console as UTF-16, whatever its code page (ESC [ K, which clears to the
// end of the line, too); redirected, as the UTF-8 bytes, each LF as CR LF.
void put_text(std::FILE* stream, const std::string& text);

}  // namespace orvalis::cli
