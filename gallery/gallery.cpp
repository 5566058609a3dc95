/*
 * Turns a folder of extracted pictures into gallery data and writes the page. File names go
 * through the sets' patterns to find a set and a group; collect_gallery then reads each picture's
 * header and colours and hands the readable ones to make_groups, which sorts and groups them.
 * list_picture_folder places files by the same rules without opening them. Offsets from extraction
 * records can be added to a collected gallery before write_gallery_page renders it, whereas
 * write_gallery collects and writes in one step.
 */
#include "gallery/gallery.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <system_error>

#include "extract/picture_sets.h"
#include "io/files.h"
#include "io/pending_file.h"

namespace orvalis::gallery {

namespace fs = std::filesystem;

namespace {

// Also compared against to recognise this group, when it is moved last and when bank frames are
// marked.
constexpr const char* kOtherFiles = "Other files";

// Compiled on first use and kept. Entry i belongs to set i of picture_sets(), which classify_name
// relies on when it indexes both lists together.
const std::vector<std::regex>& set_patterns() {
  static const std::vector<std::regex> patterns = [] {
    std::vector<std::regex> p;
    for (const PictureSet& s : picture_sets()) p.emplace_back(s.name_pattern, std::regex::icase);
    return p;
  }();
  return patterns;
}

// The cast matters: std::tolower is undefined for negative values other than EOF, which a plain
// char holding a non-ASCII byte can be.
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The name without its extension when that is .bmp or .png (any case);
// false for any other file.
bool picture_stem(const std::string& file_name, std::string& stem) {
  const size_t dot = file_name.rfind('.');
  // A dot in first place would leave an empty stem, so ".bmp" is no picture name.
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = lower(file_name.substr(dot));
  if (ext != ".bmp" && ext != ".png") return false;
  stem = file_name.substr(0, dot);
  return true;
}

// Builds the label from the captures of the set's own pattern, so m must come from matching that
// pattern. A sheet capture that took no part in the match gives the group number alone, and a
// plain set gives an empty label.
std::string group_label(NameParts parts, const std::smatch& m) {
  switch (parts) {
    case NameParts::kBankPalette:
      return m[1].str() + " palette " + m[2].str();
    case NameParts::kGroupSheet:
      return m[2].matched ? "Group " + m[1].str() + ", sheet " + m[2].str() : "Group " + m[1].str();
    case NameParts::kPlain:
      break;
  }
  return "";
}

// Digit runs compare by value, the rest case-blind, so KV2006_00_1000 follows
// KV2006_00_999 and FIELD_02_09_04 precedes FIELD_02_10.
bool natural_less(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
    const bool db = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
    if (da && db) {
      size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      // The last digit is kept even when it is zero, so "00" compares as "0" and not as an empty
      // run.
      size_t zi = i, zj = j;  // past the leading zeros
      while (zi + 1 < ei && a[zi] == '0') ++zi;
      while (zj + 1 < ej && b[zj] == '0') ++zj;
      // Without leading zeros the longer run is the larger number: 999 has three digits and 1000
      // has four. Runs of equal length compare digit by digit, with no conversion that could
      // overflow.
      if (ei - zi != ej - zj) return ei - zi < ej - zj;
      const int c = a.compare(zi, ei - zi, b, zj, ej - zj);
      if (c != 0) return c < 0;
      i = ei;
      j = ej;
      continue;
    }
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[j]));
    if (ca != cb) return ca < cb;
    ++i;
    ++j;
  }
  // At least one name is used up here, so the one with nothing left comes first.
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  // Names that differ only in case or leading zeros, such as "A7" and "a07", fall back to byte
  // order, so only identical names count as equal.
  return a < b;
}

struct Found {
  std::string name, path, group;
};

// Sorts a set's pictures and cuts them into groups, in the order of each
// group's first picture; "Other files" last.
std::vector<GalleryGroup> make_groups(std::vector<Found>& found, std::vector<PictureHeader>& hdrs,
                                      std::vector<PictureColours>& colours) {
  // Indices are sorted instead of the files, because found, hdrs and colours are parallel and
  // entry i must keep meaning the same picture in all three.
  std::vector<size_t> order(found.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t x, size_t y) { return natural_less(found[x].name, found[y].name); });
  std::vector<GalleryGroup> groups;
  // Maps a label to its place in groups. It holds positions, not pointers, since groups may
  // reallocate as it grows.
  std::map<std::string, size_t> index;
  for (size_t i : order) {
    auto at = index.find(found[i].group);
    if (at == index.end()) {
      at = index.emplace(found[i].group, groups.size()).first;
      groups.push_back(GalleryGroup{found[i].group, {}});
    }
    groups[at->second].pictures.push_back(GalleryPicture{found[i].name, found[i].path, hdrs[i],
                                                         std::move(colours[i]), DataOffsets{}});
  }
  // The stable form keeps the remaining groups in first-picture order.
  std::stable_partition(groups.begin(), groups.end(),
                        [](const GalleryGroup& g) { return g.label != kOtherFiles; });
  return groups;
}

struct SetFiles {
  bool folder = false;  // the set's subfolder exists
  std::vector<Found> files;
};

// Regular files with a picture extension directly inside dir, hidden ones
// (dot files, such as half-written temporaries) left out.
bool list_pictures(const fs::path& dir, std::vector<std::string>& names) {
  // Answers false when the folder can't be opened or the walk breaks off. In the second case names
  // still holds what was found before the error.
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    const std::string name = io::text_of(it->path().filename());
    std::string stem;
    // Kept apart from ec, so a file whose type can't be read is skipped without ending the listing
    // or making it count as failed.
    std::error_code type_ec;
    if (!name.empty() && name[0] != '.' && picture_stem(name, stem) && it->is_regular_file(type_ec))
      names.push_back(name);
  }
  return !ec;
}

}  // namespace

int GallerySection::count() const {
  int n = 0;
  for (const GalleryGroup& g : groups) n += int(g.pictures.size());
  return n;
}

int Gallery::count() const {
  int n = 0;
  for (const GallerySection& s : sections) n += s.count();
  return n;
}

std::vector<std::string> gallery_set_names() {
  std::vector<std::string> names;
  for (const PictureSet& s : picture_sets()) names.push_back(s.name);
  return names;
}

// The first set whose pattern matches the whole stem wins, so the order of picture_sets() decides
// between overlapping patterns.
NameClass classify_name(const std::string& file_name) {
  std::string stem;
  if (!picture_stem(file_name, stem)) return {};
  const std::vector<std::regex>& patterns = set_patterns();
  for (size_t i = 0; i < patterns.size(); ++i) {
    const PictureSet& set = picture_sets_begin()[i];
    std::smatch m;
    if (std::regex_match(stem, m, patterns[i])) return {set.name, group_label(set.name_parts, m)};
  }
  return {};
}

std::string group_in_set(const std::string& set, const std::string& file_name) {
  const PictureSet* page = find_set_by_name(set.c_str());
  if (page == nullptr || page->name_parts == NameParts::kPlain) return "";
  const NameClass c = classify_name(file_name);
  // A name that an earlier set's pattern claims also lands in "Other files", even if it would fit
  // this set's pattern as well.
  return c.set == set ? c.group : kOtherFiles;
}

std::string with_commas(uint64_t n) {
  std::string digits = std::to_string(n), text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits left, itself included, are a multiple of three:
    // in 1201 that is at i = 1, giving 1,201.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// With a box of 128, a longest side of 48 gives 128 / 48 = 2 times up, while 320 gives (320 + 127)
// / 128 = 3 times down. A side or box that is not positive gives the neutral 1:1 zoom.
Zoom thumb_zoom(int32_t width, int32_t height, int box) {
  const int32_t side = std::max(width, height);
  if (side <= 0 || box <= 0) return {};
  if (side <= box) return {int(box / side), 1};
  return {1, int((side + box - 1) / box)};
}

int32_t zoomed(int32_t side, Zoom zoom) {
  // Adding half the divisor rounds to nearest: 320 at 3 down is 321 / 3 = 107. The floor of 1
  // keeps a very thin picture from vanishing.
  if (zoom.down > 1) return std::max<int32_t>(1, (side + zoom.down / 2) / zoom.down);
  return side * zoom.up;
}

Result list_picture_folder(const std::string& dir, PictureFolder& out) {
  out = PictureFolder{};
  std::error_code ec;
  const fs::path root = io::fs_path(dir);
  if (!fs::is_directory(root, ec)) return kFileNotFound;
  std::vector<std::string> top;
  if (!list_pictures(root, top)) return kFileNotFound;
  for (const std::string& name : top) out.files.push_back({name, name, classify_name(name).set});
  for (const PictureSet& page : picture_sets()) {
    const fs::path sub = root / page.folder;
    std::error_code sub_ec;
    if (!fs::is_directory(sub, sub_ec)) continue;
    out.set_folders.push_back(page.name);
    std::vector<std::string> names;
    // Names listed before the failure are still added below, so a folder can be reported here and
    // have files in out.files too.
    if (!list_pictures(sub, names)) out.unreadable.push_back(std::string(page.folder) + "/");
    for (const std::string& name : names)
      out.files.push_back({name, std::string(page.folder) + "/" + name, page.name, true});
  }
  return kOk;
}

Result collect_gallery(const std::string& dir, Gallery& out) {
  out = Gallery{};
  std::error_code ec;
  const fs::path root = io::fs_path(dir);
  if (!fs::is_directory(root, ec)) return kFileNotFound;

  std::map<std::string, SetFiles> sets;  // by set name; "" for the pictures of no set
  std::vector<std::string> top;
  if (!list_pictures(root, top)) return kFileNotFound;
  for (const std::string& name : top) {
    const NameClass c = classify_name(name);
    // A name that fits no set has an empty c.set and so goes under the "" key.
    sets[c.set].files.push_back(Found{name, name, c.group});
  }
  for (const PictureSet& page : picture_sets()) {
    const fs::path sub = root / page.folder;
    std::error_code sub_ec;
    if (!fs::is_directory(sub, sub_ec)) continue;
    // Creates the entry even when the folder holds no pictures, and joins files already placed in
    // this set from the top folder.
    SetFiles& files = sets[page.name];
    files.folder = true;
    std::vector<std::string> names;
    if (!list_pictures(sub, names)) out.unreadable.push_back(std::string(page.folder) + "/");
    for (const std::string& name : names)
      files.files.push_back(
          Found{name, std::string(page.folder) + "/" + name, group_in_set(page.name, name)});
  }

  auto add_section = [&](const std::string& id, const std::string& title, int menu) {
    // Menu 0 marks the pictures of no set, which are stored under "" and not under the section's
    // id.
    auto at = sets.find(menu == 0 ? "" : id);
    if (at == sets.end()) return;
    std::vector<Found> readable;
    std::vector<PictureHeader> headers;
    std::vector<PictureColours> colours;
    for (Found& f : at->second.files) {
      PictureHeader h;
      PictureColours c;
      if (read_gallery_picture(io::text_of(root / io::fs_path(f.path)).c_str(), h, c) == kOk) {
        // The three lists grow together, and only for readable pictures, so their indices stay
        // aligned for make_groups.
        readable.push_back(std::move(f));
        headers.push_back(h);
        colours.push_back(std::move(c));
      } else {
        out.unreadable.push_back(f.path);
      }
    }
    // A set whose folder exists keeps its section even with nothing readable in it; without a
    // folder, at least one readable picture is needed.
    if (readable.empty() && !at->second.folder) return;
    const PictureSet* set = find_set_by_name(id.c_str());
    GallerySection section{id, title, menu, set != nullptr && set->background_zero,
                           make_groups(readable, headers, colours)};
    // A sprite bank's frames under one palette: its group, but the files that
    // fit no name of the set.
    for (GalleryGroup& g : section.groups)
      g.frames =
          set != nullptr && set->name_parts == NameParts::kBankPalette && g.label != kOtherFiles;
    out.sections.push_back(std::move(section));
  };
  // The number advances for sets that get no section too, so a set's menu number doesn't depend on
  // what the folder holds.
  int menu = 1;
  for (const PictureSet& page : picture_sets()) add_section(page.name, page.title, menu++);
  add_section("other", "Other pictures", 0);
  std::sort(out.unreadable.begin(), out.unreadable.end(), natural_less);
  return kOk;
}

size_t add_offsets(Gallery& gallery, const std::vector<FileOffsets>& records) {
  std::map<std::string, GalleryPicture*> by_path;
  // Pictures that already have offsets stay out of the lookup, so a later call can't overwrite
  // them. The stored pointers hold because the gallery's vectors are not resized here.
  for (GallerySection& s : gallery.sections)
    for (GalleryGroup& g : s.groups)
      for (GalleryPicture& p : g.pictures)
        if (!p.offsets.known) by_path.emplace(p.path, &p);
  size_t given = 0;
  for (const FileOffsets& r : records) {
    const auto at = by_path.find(r.path);
    if (at == by_path.end()) continue;
    GalleryPicture& p = *at->second;
    // The entry stays in by_path on a size mismatch, so a later record of the same path can still
    // fit.
    if (p.header.width != r.width || p.header.height != r.height) continue;
    p.offsets = DataOffsets{true, r.pixels, r.palette};
    // Removing the picture makes the first fitting record final and keeps it from being counted
    // twice.
    by_path.erase(at);
    ++given;
  }
  return given;
}

Result write_gallery(const std::string& dir, GalleryResult& result) {
  result = GalleryResult{};
  const Result collected = collect_gallery(dir, result.gallery);
  if (collected != kOk) return collected;
  return write_gallery_page(dir, result);
}

// Sets page and error but leaves result.gallery as it is, so the caller must have filled it first.
Result write_gallery_page(const std::string& dir, GalleryResult& result) {
  std::error_code ec;
  // Resolves a dir such as "." to a real path, so that the heading shows the folder's name. If
  // that fails, the path is used as given.
  fs::path folder = fs::weakly_canonical(fs::absolute(io::fs_path(dir)), ec);
  if (ec) folder = io::fs_path(dir);
  const std::string heading = io::text_of(folder.filename());
  const std::string html = render_gallery(result.gallery, heading);

  const fs::path page = io::fs_path(dir) / "index.html";
  result.page = io::text_of(page);
  // Cleared so that an error left by an earlier call isn't reported as the cause of a failed
  // write.
  errno = 0;
  // Under a temporary name, replacing whatever file or link stands there.
  io::PendingFile::Replace how;
  how.refuse_special = false;
  const bool written = io::write_file(result.page, reinterpret_cast<const uint8_t*>(html.data()),
                                      html.size(), false, how);
  result.error = written ? 0 : errno;
  return written ? kOk : kWriteFailed;
}

}  // namespace orvalis::gallery
