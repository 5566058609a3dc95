// The floor for the command-line benchmark: writes one file per size read
// from standard input (one number a line) into the folder given, named
// F00000.BIN on, each with one fopen, one fwrite and one fclose. Nothing can
// write the same files faster by the same means.
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor DIR < sizes\n");
    return 2;
  }
  std::vector<unsigned long> sizes;
  for (unsigned long n = 0; std::scanf("%lu", &n) == 1;) sizes.push_back(n);
  std::vector<unsigned char> bytes;
  for (size_t i = 0; i < sizes.size(); ++i) {
    bytes.assign(sizes[i], static_cast<unsigned char>(i));
    char name[32];
    std::snprintf(name, sizeof name, "/F%05zu.BIN", i);
    std::FILE* f = std::fopen((std::string(argv[1]) + name).c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0) {
      std::perror(name);
      return 1;
    }
  }
  return 0;
}
