#pragma once
// What a picture shows, as one SHA-256: its width and height, then the
// colour of every pixel, rows from the top, each pixel blue, green, red.
// How a file stores it is left out: indexed or not, the palette's order and
// the entries no pixel uses, the rows' order and padding, the compression.
// So is alpha: the archive holds none, and a picture extracted with
// --transparent shows the same colours. Two pictures have the same digest
// when they show the same, whatever files hold them.
#include "cli/sha256.h"
#include "image/picture_file.h"
#include "image/picture_sink.h"

namespace orvalis::cli {

// A picture as an extractor hands it over: a BMP colour table and raster.
Sha256Digest shown_digest(const Picture& picture);
// A picture file as read_picture_file reads it.
Sha256Digest shown_digest(const PictureFile& file);

}  // namespace orvalis::cli
