// The disc-image reader over a fuzzed ISO 9660 image, held in memory (a
// memfd, opened by its /proc path as any image file is). It looks for DATA.0 in
// the root directory, opens it when found and reads it in pieces that start
// and end inside blocks and extents, and past its end; every answer must stay
// within what was asked and what the file holds. The directory-record parser
// also runs over the raw input.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/iso_image.h"

namespace {

int image_fd = -1;
std::string image_path;

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  image_fd = memfd_create("orvalis-image", 0);
  if (image_fd < 0) return 1;
  image_path = "/proc/self/fd/" + std::to_string(image_fd);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvalis;
  std::vector<cli::IsoExtent> extents;
  cli::find_extents({data, size}, extents);

  if (ftruncate(image_fd, 0) != 0 || pwrite(image_fd, data, size, 0) != ssize_t(size)) return 0;
  cli::looks_like_iso_image(image_path);
  if (cli::find_archive(image_path, extents) != cli::IsoLookup::kFound) return 0;
  auto archive = cli::ExtentArchive::open(image_path, cli::image_stretches(extents));
  if (!archive) return 0;
  const uint64_t file_size = archive->size();

  Directory dir;
  read_dirtable(*archive, dir.data(), kDirectoryEntries);
  static uint8_t buffer[3 * cli::kIsoBlock + 100];
  const uint64_t starts[] = {0,
                             1,
                             cli::kIsoBlock - 1,
                             cli::kIsoBlock,
                             5000,
                             file_size > 0 ? file_size - 1 : 0,
                             file_size,
                             file_size + 7,
                             UINT64_MAX - 10};
  for (uint64_t start : starts) {
    for (size_t length : {size_t(1), size_t(cli::kIsoBlock), sizeof buffer}) {
      const size_t got = archive->read_at(start, buffer, length);
      check(got <= length);
      check(start >= file_size ? got == 0 : got <= file_size - start);
    }
  }
  return 0;
}
