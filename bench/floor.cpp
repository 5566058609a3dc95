// The floor for the command-line benchmark: writes one file per line read
// from standard input into the folder given, named F00000.BIN on, each with
// one fopen, one fwrite and one fclose. Nothing can write the same files
// faster by the same means.
//   floor DIR [THREADS] < sizes
// A line is a size, or a size and a folder below DIR to write the file in
// (made first), as the tool's files lie in the folders of their sets. With
// THREADS (default 1), that many threads write the files side by side, each
// a stretch of the list in turn (the files of one folder, mostly): the floor
// of a run with as many jobs.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: floor DIR [THREADS] < sizes\n");
    return 2;
  }
  const std::string dir = argv[1];
  const size_t threads = argc == 3 ? std::stoul(argv[2]) : 1;
  std::vector<unsigned long> sizes;
  std::vector<std::string> paths;
  std::set<std::string> folders;
  char line[4096];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(line, &end, 10);
    if (end == line) continue;
    while (*end == ' ') ++end;
    std::string folder(end, std::strcspn(end, " \n"));
    if (!folder.empty()) folders.insert(dir + "/" + folder);
    char name[32];
    std::snprintf(name, sizeof name, "/F%05zu.BIN", sizes.size());
    sizes.push_back(n);
    paths.push_back((folder.empty() ? dir : dir + "/" + folder) + name);
  }
  for (const std::string& folder : folders) ::mkdir(folder.c_str(), 0777);
  std::atomic<bool> failed{false};
  const auto write = [&](size_t from, size_t to) {
    std::vector<unsigned char> bytes;
    for (size_t i = from; i < to; ++i) {
      bytes.assign(sizes[i], static_cast<unsigned char>(i));
      std::FILE* f = std::fopen(paths[i].c_str(), "wb");
      if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
          std::fclose(f) != 0) {
        std::perror(paths[i].c_str());
        failed = true;
        return;
      }
    }
  };
  std::vector<std::thread> started;
  const size_t count = sizes.size(), each = threads < 1 ? count : (count + threads - 1) / threads;
  for (size_t from = each; from < count; from += each)
    started.emplace_back(write, from, std::min(count, from + each));
  write(0, std::min(count, each));
  for (std::thread& t : started) t.join();
  return failed ? 1 : 0;
}
