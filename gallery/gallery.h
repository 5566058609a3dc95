#pragma once
// The gallery: one self-contained index.html over a folder of extracted
// pictures, for reading six thousand files by looking at them.
//
// The folder is laid out as `orvalis extract` writes it: one subfolder per set
// named after the set, or all files side by side (--flat). Files in a set's
// subfolder belong to that set; files in the folder itself are given to the
// set whose name pattern they match. Sprite sets are grouped by bank and
// palette, field icons by group and sheet. BMP and PNG files alike; sizes
// come from the files' own headers.
#include <cstdint>
#include <string>
#include <vector>

#include "gallery/picture_colours.h"
#include "gallery/picture_header.h"
#include "image/picture_sink.h"
#include "image/result.h"

namespace orvalis::gallery {

// Where a picture's bytes lie in DATA.0, as extract's records or a manifest
// say; kNoOrigin where not known (a picture of direct colours has no palette).
struct DataOffsets {
  bool known = false;  // a record names the file
  uint64_t pixels = kNoOrigin, palette = kNoOrigin;
};

struct GalleryPicture {
  std::string name;  // file name
  std::string path;  // relative to the page's folder, '/' between parts
  PictureHeader header;
  PictureColours colours;
  DataOffsets offsets;
};

struct GalleryGroup {
  std::string label;                     // empty for a set without groups
  std::vector<GalleryPicture> pictures;  // in natural order of their names
  bool frames = false;                   // the frames of one sprite bank under one palette
};

struct GallerySection {
  std::string id;                // the set's name ("soldiers"), or "other"
  std::string title;             // "Soldier sprites"
  int menu = 0;                  // menu number 1 to 8; 0 for the pictures of no set
  bool background_zero = false;  // the set's palette entry 0 is the background
  std::vector<GalleryGroup> groups;
  int count() const;
};

struct Gallery {
  std::vector<GallerySection> sections;  // menu order, "other" last; empty ones left out
  std::vector<std::string> unreadable;   // picture files whose header was refused
  int count() const;
};

// The set a file name belongs to by its pattern, and the group within it:
// "KV10300_01_005.BMP" -> set "soldiers", group "KV10300 palette 01";
// "FIELD_01_02_03.BMP" -> "field", "Group 01, sheet 02". set is empty when
// the name fits no set; group is empty for sets without groups.
struct NameClass {
  std::string set;
  std::string group;
};
NameClass classify_name(const std::string& file_name);

// The group of a file that lies in the folder of `set` (it need not match
// the set's pattern: then "Other files" where the set has groups).
std::string group_in_set(const std::string& set, const std::string& file_name);

// The picture files of a folder laid out as extract writes it, placed as
// the gallery places them: those in a set's folder are that set's, those in
// the folder itself go to the set whose name pattern they match. Regular BMP
// and PNG files only (any case), hidden ones (dot files, such as
// half-written temporaries) left out.
struct PlacedFile {
  std::string name;  // file name
  std::string path;  // relative to the folder, '/' between parts
  std::string set;   // the set's name, or empty for the pictures of no set
  bool in_set_folder = false;
};
struct PictureFolder {
  std::vector<PlacedFile> files;         // the folder's own first, then each set folder's
  std::vector<std::string> set_folders;  // the sets whose folder is there, in menu order
  std::vector<std::string> unreadable;   // set folders that could not be listed ("portraits/")
};
// kFileNotFound when dir is not a readable folder.
Result list_picture_folder(const std::string& dir, PictureFolder& out);

// Set names in menu order, as the gallery knows them.
std::vector<std::string> gallery_set_names();

// Gathers the pictures of dir, with the colours of each. kFileNotFound when
// dir is not a readable folder.
Result collect_gallery(const std::string& dir, Gallery& out);

// A file as extract wrote it: its path below the output folder ('/' between
// parts), its size, and where its bytes lie in DATA.0.
struct FileOffsets {
  std::string path;
  int32_t width = 0, height = 0;
  uint64_t pixels = kNoOrigin, palette = kNoOrigin;
};

// Gives each picture of the gallery that a record names (the same path and
// size: a file of another size is another picture) the record's offsets; of
// several records of one path, the first of its size counts. Answers how many pictures
// were given offsets.
size_t add_offsets(Gallery& gallery, const std::vector<FileOffsets>& records);

// The page itself: HTML with its style and script inline, nothing fetched
// from elsewhere; pictures are referenced by their relative paths.
std::string render_gallery(const Gallery& gallery, const std::string& heading);

// A number as people write it: 1,201. The page's counts and the command-line
// tool's messages both use it.
std::string with_commas(uint64_t n);

// A thumbnail's zoom, by whole factors so that its pixels stay sharp and even:
// a picture that fits the box grows by the largest k with both sides times k
// at most the box; a larger one shrinks by the smallest d that makes it fit.
// The page's size slider sets the box; kThumbBox is where it starts.
constexpr int kThumbBox = 128;
constexpr int kThumbBoxMin = 32, kThumbBoxMax = 320;
struct Zoom {
  int up = 1, down = 1;  // one of them is 1
  bool operator<(const Zoom& o) const { return up * o.down < o.up * down; }
};
Zoom thumb_zoom(int32_t width, int32_t height, int box = kThumbBox);
// A side after the zoom: side * up, or side / down rounded (at least 1).
int32_t zoomed(int32_t side, Zoom zoom);

struct GalleryResult {
  std::string page;  // path of index.html
  Gallery gallery;
  int error = 0;  // after kWriteFailed: the system's error number, 0 when unknown
};

// collect_gallery + render_gallery, written to dir/index.html through a
// temporary file renamed into place (io/pending_file.h), so a failed write
// leaves no half page. kFileNotFound (dir unreadable),
// kWriteFailed (page not written).
Result write_gallery(const std::string& dir, GalleryResult& result);
// The page of result.gallery (collected already), written as above.
Result write_gallery_page(const std::string& dir, GalleryResult& result);

}  // namespace orvalis::gallery
