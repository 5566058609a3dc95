// orvalis-mksample [--random-pixels SEED | --picture-bomb] OUTDIR: writes a
// synthetic OUTDIR/DATA.0 whose pictures show their own set and number, or
// with --random-pixels, the same pictures filled with random bytes (for
// benchmarks on pictures that hardly compress). --picture-bomb puts a hostile
// soldier bank at bank 10200, one that describes some 42 million pictures,
// for measuring what the tools spend on such an archive.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "tools/builder/art.h"
#include "tools/builder/sample.h"
#include "tools/builder/sprite_blocks.h"

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "--help" || first == "-h") {
    std::printf(
        "usage: orvalis-mksample [--random-pixels SEED | --picture-bomb] OUTDIR\n"
        "Writes a synthetic OUTDIR/DATA.0 holding every picture set; with\n"
        "--random-pixels, pixels of random bytes (SEED: a number from 1); with\n"
        "--picture-bomb, soldier bank 10200 describes some 42 million pictures.\n");
    return 0;
  }
  uint32_t seed = 0;
  if (argc == 4 && first == "--random-pixels") {
    char* end = nullptr;
    seed = uint32_t(std::strtoul(argv[2], &end, 10));
    if (*argv[2] == '\0' || *end != '\0' || seed == 0) seed = UINT32_MAX;
  }
  const bool bomb = argc == 3 && first == "--picture-bomb";
  if (!(argc == 2 || bomb || (argc == 4 && first == "--random-pixels")) || seed == UINT32_MAX) {
    std::fprintf(stderr,
                 "usage: orvalis-mksample [--random-pixels SEED | --picture-bomb] OUTDIR\n");
    return 2;
  }
  const char* out = argv[argc - 1];
  try {
    std::filesystem::create_directories(out);
    const std::string path = (std::filesystem::path(out) / "DATA.0").string();
    orvalis::builder::set_random_pixels(seed);
    orvalis::builder::ArchiveBuilder archive;
    orvalis::builder::build_sample(archive);
    if (bomb)
      archive.place(orvalis::builder::kFirstSoldierEntry + 1,
                    orvalis::builder::picture_bomb_bank());
    archive.write(path);
    std::printf("%s\n", path.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvalis-mksample: %s\n", e.what());
    return 1;
  }
  return 0;
}
