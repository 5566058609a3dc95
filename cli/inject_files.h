#pragma once
// The pictures folder of `orvalis inject`: the files in it that may be edited
// pictures (BMP or PNG under the names extract gives, in the set folders
// extract writes or all in one with --flat), the files passed over, and the
// reading of a file into a picture.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "extract/picture_sets.h"
#include "image/picture_file.h"

namespace orvalis::cli {

struct FoundFile {
  std::string path;       // below the folder: "portraits/FACE_000.PNG"
  std::string full;       // to open
  const PictureSet* set;  // the set folder it is in; null with --flat
  std::string stem;       // "FACE_000", to match the picture's name
  // A frame of a sprite sheet (soldiers/KV10100_01.PNG with its frame list
  // KV10100_01.json beside it): full is the sheet, of sheet_width x
  // sheet_height pixels, and the frame the rectangle at x, y.
  bool frame = false;
  int32_t x = 0, y = 0, width = 0, height = 0, sheet_width = 0, sheet_height = 0;
};

// Every .BMP and .PNG name (any case, whatever stands there) in the set
// folders of `sets` (a sheet with its frame list beside it: each of its
// frames, the two files taken), or with flat in `dir` itself. Anything else in those
// folders, and anything in `dir`
// that is neither a set's folder nor the gallery page, goes to `ignored`
// (paths below `dir`). Folders of sets not chosen are passed over. false
// with `why` when `dir` cannot be read.
bool find_picture_files(const std::string& dir, const std::vector<const PictureSet*>& sets,
                        bool flat, std::vector<FoundFile>& found, std::vector<std::string>& ignored,
                        std::string& why);

// A file's bytes, read whole.
struct FileBytes {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
};

// Reads the file whole when it is a regular file of at most `most` bytes.
// false with `why` in plain words: for anything but a regular file (what it
// is: "is a FIFO, not a picture file"), a larger file, which is not read
// (its size in pixels said from its header where `limits` give another, else
// its size in bytes), or one that cannot be read.
bool read_found_bytes(const FoundFile& file, uint64_t most, const PictureFileLimits& limits,
                      FileBytes& out, std::string& why);

// Reads the file whole into a picture that stands for one of width x height
// pixels. false with `why` in plain words: for anything but a regular file
// (what it is: "is a FIFO, not a picture file"), a file of another size (said
// from its header, before any pixel is decoded), or one larger than a picture
// file of that size needs (most_picture_file_bytes), which is not read.
bool read_found_file(const FoundFile& file, int32_t width, int32_t height, PictureFile& picture,
                     std::string& why);

}  // namespace orvalis::cli
