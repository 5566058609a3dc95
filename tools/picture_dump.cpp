// orvalis-picture-dump FOLDER...: what read_picture_file makes of every file
// below each folder, one line each in the order of their paths: the path
// (with slashes), the picture's size, whether indexed, its depth, whether
// it has alpha, its palette in hexadecimal and a fingerprint of its pixels;
// or "refused". For holding the PNG reader of one build against another's
// (libpng on Linux, the Windows Imaging Component on Windows).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "image/picture_file.h"

namespace {

namespace fs = std::filesystem;

// FNV-1a, 64 bits: a fingerprint, not a secret.
uint64_t fingerprint(const std::vector<uint8_t>& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (const uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

std::vector<uint8_t> bytes_of(const fs::path& path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.string().c_str(), "rb")) {
    uint8_t piece[65536];
    for (size_t n; (n = std::fread(piece, 1, sizeof piece, f)) > 0;)
      bytes.insert(bytes.end(), piece, piece + n);
    std::fclose(f);
  }
  return bytes;
}

void dump(const std::string& name, const std::vector<uint8_t>& bytes) {
  orvalis::PictureFile p;
  std::string why;
  if (!orvalis::read_picture_file(bytes.data(), bytes.size(), p, why)) {
    std::printf("%s: refused\n", name.c_str());
    return;
  }
  std::string palette;
  char hex[3];
  for (const uint8_t b : p.palette) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    palette += hex;
  }
  std::printf("%s: %d x %d, %s, %u bits, %s, palette %s, pixels %016llx\n", name.c_str(), p.width,
              p.height, p.indexed ? "indexed" : "RGBA", unsigned(p.file_depth),
              p.has_alpha ? "alpha" : "opaque", palette.empty() ? "-" : palette.c_str(),
              (unsigned long long)fingerprint(p.pixels));
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::vector<std::pair<std::string, fs::path>> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(argv[i]))
      if (e.is_regular_file())
        files.push_back({fs::path(argv[i]).filename().generic_string() + "/" +
                             e.path().lexically_relative(argv[i]).generic_string(),
                         e.path()});
    std::sort(files.begin(), files.end());
    for (const auto& f : files) dump(f.first, bytes_of(f.second));
  }
  return 0;
}
