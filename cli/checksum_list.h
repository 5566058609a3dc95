#pragma once
// SHA256SUMS, the list `extract --checksums` writes beside the pictures, in
// the form sha256sum writes and `sha256sum -c SHA256SUMS` reads: a line a
// file, its SHA-256 in 64 lower-case hexadecimal digits, two blanks, its
// path from the list's folder ('/' between folders). A path holding a
// backslash or a line end is written escaped ("\\", "\n") on a line that
// begins with a backslash, as sha256sum does.
#include <string>
#include <vector>

#include "cli/planned_file.h"

namespace orvalis::cli {

constexpr const char* kChecksumFile = "SHA256SUMS";

// The list of the files, in their order (each with its sha256).
std::string checksum_list(const std::vector<FileRecord>& files);

}  // namespace orvalis::cli
