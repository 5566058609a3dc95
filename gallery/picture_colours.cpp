#include "gallery/picture_colours.h"

#include <cstdio>
#include <memory>

#include "image/picture_file.h"
#include "io/files.h"

namespace orvalis::gallery {

namespace {

constexpr size_t kHeadBytes = 64 * 1024;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The file's size in bytes, or 0 when it cannot be told (a pipe, say).
uint64_t file_size(std::FILE* f) {
  if (std::fseek(f, 0, SEEK_END) != 0) return 0;
  const long end = std::ftell(f);
  std::rewind(f);
  return end > 0 ? uint64_t(end) : 0;
}

// Reads up to want bytes from where the file stands, appending them to
// bytes; false on a read error.
bool read_more(std::FILE* f, size_t want, std::vector<uint8_t>& bytes) {
  const size_t had = bytes.size();
  bytes.resize(had + want);
  const size_t got = std::fread(bytes.data() + had, 1, want, f);
  bytes.resize(had + got);
  return std::ferror(f) == 0;
}

}  // namespace

void read_picture_colours(ByteView file, const PictureHeader& header, PictureColours& out) {
  out = PictureColours{};
  if (!header.indexed) return;
  PictureFileLimits limits;
  limits.width = header.width;
  limits.height = header.height;
  PictureFile picture;
  std::string why;
  if (!read_picture_file(file.data, file.size, limits, picture, why) || !picture.indexed) {
    out.fault = why.empty() ? "the pixels are not palette indices" : why;
    return;
  }
  out.palette = std::move(picture.palette);
  out.used.assign(out.palette.size() / 4, false);
  // The reader refuses indices past the table, so every one has its entry.
  for (const uint8_t index : picture.pixels) out.used[index] = true;
}

Result read_gallery_picture(const char* path, PictureHeader& header, PictureColours& colours) {
  colours = PictureColours{};
  const File f(io::open_stdio(path, "rb"));  // wide on Windows
  if (!f) return kFileNotFound;
  const uint64_t size = file_size(f.get());
  std::vector<uint8_t> bytes;
  if (!read_more(f.get(), kHeadBytes, bytes)) return kFileNotFound;
  const uint64_t whole = bytes.size() < kHeadBytes ? bytes.size() : size;
  const Result read = read_picture_header(ByteView{bytes.data(), bytes.size()},
                                          whole > bytes.size() ? whole : bytes.size(), header);
  if (read != kOk || !header.indexed) return read;
  if (whole > most_picture_file_bytes(header.width, header.height)) {
    colours.fault = "the file is larger than a picture of its size can be";
    return kOk;
  }
  if (whole > bytes.size() && !read_more(f.get(), size_t(whole - bytes.size()), bytes))
    return kFileNotFound;
  read_picture_colours(ByteView{bytes.data(), bytes.size()}, header, colours);
  return kOk;
}

}  // namespace orvalis::gallery
