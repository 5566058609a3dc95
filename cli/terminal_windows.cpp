/*
 * Tells a console from a redirected stream and writes to each in its own way: UTF-16 through
 * WriteConsoleW, or the UTF-8 bytes through stdio. Where the console does not obey escape codes,
 * put_text cuts the text at each clearing code and blanks the rest of the line itself.
 */
#include <windows.h>
// (shellapi.h needs windows.h first)
#include <io.h>
#include <shellapi.h>

#include <mutex>

#include "cli/terminal.h"
#include "io/wide_text.h"

namespace orvalis::cli {

namespace {

constexpr char kClearToEnd[] = "\033[K";

HANDLE console_of(std::FILE* stream) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  // GetConsoleMode fails for a file or a pipe, which makes it the test for a console.
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) ? h : nullptr;
}

// Whether the console obeys escape codes (Windows 10 on, once asked).
bool obeys_escapes(HANDLE console) {
  DWORD mode = 0;
  if (!GetConsoleMode(console, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

void write_console(HANDLE console, const std::string& text) {
  const std::wstring w = io::wide(text);
  for (size_t at = 0; at < w.size();) {
    DWORD wrote = 0;
    // At most 8192 units a call: 20000 go out as 8192, 8192 and 3616 when each call takes all it
    // is given.
    const DWORD n = DWORD(w.size() - at < 8192 ? w.size() - at : 8192);
    if (!WriteConsoleW(console, w.data() + at, n, &wrote, nullptr) || wrote == 0) return;
    at += wrote;
  }
}

// Blanks from the cursor to the end of its line, the cursor staying.
void clear_to_end(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console, &info)) return;
  const DWORD n = DWORD(info.dwSize.X - info.dwCursorPosition.X);
  DWORD done = 0;
  FillConsoleOutputCharacterW(console, L' ', n, info.dwCursorPosition, &done);
}

}  // namespace

std::vector<std::string> command_line(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(io::utf8(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return args;
}

bool error_is_terminal() {
  return console_of(stderr) != nullptr;
}

void put_text(std::FILE* stream, const std::string& text) {
  const HANDLE console = console_of(stream);
  if (console == nullptr) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  // Text still in stdio's buffer has to come out before text that goes past it to the console.
  std::fflush(stream);
  static std::once_flag asked;
  static bool escapes = false;
  std::call_once(asked, [console] { escapes = obeys_escapes(console); });
  if (escapes) {
    write_console(console, text);
    return;
  }
  for (size_t at = 0;;) {
    const size_t clear = text.find(kClearToEnd, at);
    // With no further code, clear is npos and substr stops at the end of the text.
    write_console(console, text.substr(at, clear - at));
    if (clear == std::string::npos) return;
    clear_to_end(console);
    // sizeof counts the closing NUL: 4 - 1 skips the code's 3 bytes.
    at = clear + sizeof kClearToEnd - 1;
  }
}

}  // namespace orvalis::cli
