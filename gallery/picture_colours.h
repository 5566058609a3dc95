#pragma once
// The colours of a picture file, for the page's viewer: the palette the file
// holds and which of its entries the pixels show. The pixels are read whole
// through image/picture_file.h, held to the size the file's header gave.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gallery/picture_header.h"
#include "image/byte_view.h"
#include "image/result.h"

namespace orvalis::gallery {

struct PictureColours {
  // R G B A per entry, as many entries as the file's table holds; empty for a
  // picture of direct colours or one whose pixels could not be read.
  std::vector<uint8_t> palette;
  std::vector<bool> used;  // one per entry: some pixel shows it
  std::string fault;       // why an indexed picture's pixels were not read; else empty
};

// The colours of the whole file `file`, whose header read_picture_header
// read as `header`. Nothing for a picture of direct colours.
void read_picture_colours(ByteView file, const PictureHeader& header, PictureColours& out);

// The header of the file at path (read_picture_header over its first 64 KiB)
// and, for an indexed picture, its colours, reading no more of it than a
// file of its size needs (most_picture_file_bytes): a larger one is given a
// fault. kFileNotFound when the file cannot be opened or read, kNotSupported
// when its header is refused; the colours' faults leave the answer kOk.
Result read_gallery_picture(const char* path, PictureHeader& header, PictureColours& colours);

}  // namespace orvalis::gallery
