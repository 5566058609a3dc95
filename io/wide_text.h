#pragma once
// Windows only: text between the tool's UTF-8 and the UTF-16 of the wide
// Windows calls, and the Windows errors as errno values. For the files of
// the Windows build (*_windows.cpp).
#include <string>

namespace orvalis::io {

// Bytes that are not UTF-8 become U+FFFD (as MultiByteToWideChar makes them).
std::wstring wide(const std::string& utf8);
std::string utf8(const wchar_t* text, size_t length);
inline std::string utf8(const std::wstring& text) {
  return utf8(text.data(), text.size());
}

// The errno of the same meaning as a Windows error code (GetLastError()):
// ENOENT, EACCES, EROFS, ENOSPC, EEXIST, ...; EIO for the others.
int errno_of(unsigned long windows_error);

}  // namespace orvalis::io
