// orvalis-mksample OUTDIR: writes a synthetic OUTDIR/DATA.0 whose pictures
// show their own set and number, for trying the extractors without a disc.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "tools/builder/sample.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    std::fprintf(argc == 2 ? stdout : stderr,
                 "usage: orvalis-mksample OUTDIR\n"
                 "Writes a synthetic OUTDIR/DATA.0 holding every picture set.\n");
    return argc == 2 ? 0 : 2;
  }
  try {
    std::filesystem::create_directories(argv[1]);
    const std::string path = (std::filesystem::path(argv[1]) / "DATA.0").string();
    orvalis::builder::ArchiveBuilder archive;
    orvalis::builder::build_sample(archive);
    archive.write(path);
    std::printf("%s\n", path.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvalis-mksample: %s\n", e.what());
    return 1;
  }
  return 0;
}
