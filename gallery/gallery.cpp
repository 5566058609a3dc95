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
#include "io/pending_file.h"

namespace orvalis::gallery {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOtherFiles = "Other files";

const std::vector<std::regex>& set_patterns() {
  static const std::vector<std::regex> patterns = [] {
    std::vector<std::regex> p;
    for (const PictureSet& s : picture_sets()) p.emplace_back(s.name_pattern, std::regex::icase);
    return p;
  }();
  return patterns;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The name without its extension when that is .bmp or .png (any case);
// false for any other file.
bool picture_stem(const std::string& file_name, std::string& stem) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = lower(file_name.substr(dot));
  if (ext != ".bmp" && ext != ".png") return false;
  stem = file_name.substr(0, dot);
  return true;
}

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
      size_t zi = i, zj = j;  // past the leading zeros
      while (zi + 1 < ei && a[zi] == '0') ++zi;
      while (zj + 1 < ej && b[zj] == '0') ++zj;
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
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;
}

struct Found {
  std::string name, path, group;
};

// Sorts a set's pictures and cuts them into groups, in the order of each
// group's first picture; "Other files" last.
std::vector<GalleryGroup> make_groups(std::vector<Found>& found, std::vector<PictureHeader>& hdrs) {
  std::vector<size_t> order(found.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t x, size_t y) { return natural_less(found[x].name, found[y].name); });
  std::vector<GalleryGroup> groups;
  std::map<std::string, size_t> index;
  for (size_t i : order) {
    auto at = index.find(found[i].group);
    if (at == index.end()) {
      at = index.emplace(found[i].group, groups.size()).first;
      groups.push_back(GalleryGroup{found[i].group, {}});
    }
    groups[at->second].pictures.push_back(GalleryPicture{found[i].name, found[i].path, hdrs[i]});
  }
  std::stable_partition(groups.begin(), groups.end(),
                        [](const GalleryGroup& g) { return g.label != kOtherFiles; });
  return groups;
}

// Regular files with a picture extension directly inside dir, hidden ones
// (dot files, such as half-written temporaries) left out.
bool list_pictures(const fs::path& dir, std::vector<std::string>& names) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::string stem;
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
  return c.set == set ? c.group : kOtherFiles;
}

std::string with_commas(uint64_t n) {
  std::string digits = std::to_string(n), text;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

Zoom thumb_zoom(int32_t width, int32_t height, int box) {
  const int32_t side = std::max(width, height);
  if (side <= 0 || box <= 0) return {};
  if (side <= box) return {int(box / side), 1};
  return {1, int((side + box - 1) / box)};
}

int32_t zoomed(int32_t side, Zoom zoom) {
  if (zoom.down > 1) return std::max<int32_t>(1, (side + zoom.down / 2) / zoom.down);
  return side * zoom.up;
}

Result list_picture_folder(const std::string& dir, PictureFolder& out) {
  out = PictureFolder{};
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return kFileNotFound;
  const fs::path root(dir);
  std::vector<std::string> top;
  if (!list_pictures(root, top)) return kFileNotFound;
  for (const std::string& name : top) out.files.push_back({name, name, classify_name(name).set});
  for (const PictureSet& page : picture_sets()) {
    const fs::path sub = root / page.folder;
    std::error_code sub_ec;
    if (!fs::is_directory(sub, sub_ec)) continue;
    out.set_folders.push_back(page.name);
    std::vector<std::string> names;
    if (!list_pictures(sub, names)) out.unreadable.push_back(std::string(page.folder) + "/");
    for (const std::string& name : names)
      out.files.push_back({name, std::string(page.folder) + "/" + name, page.name, true});
  }
  return kOk;
}

Result collect_gallery(const std::string& dir, Gallery& out) {
  out = Gallery{};
  PictureFolder folder;
  if (list_picture_folder(dir, folder) != kOk) return kFileNotFound;
  const fs::path root(dir);
  out.unreadable = folder.unreadable;

  // By set name; "" for the pictures of no set. A set's folder shows its
  // section even when empty.
  std::map<std::string, std::vector<Found>> sets;
  for (const std::string& set : folder.set_folders) sets[set];
  for (const PlacedFile& f : folder.files)
    sets[f.set].push_back(
        Found{f.name, f.path,
              f.in_set_folder ? group_in_set(f.set, f.name) : classify_name(f.name).group});

  auto add_section = [&](const std::string& id, const std::string& title, int menu) {
    auto at = sets.find(menu == 0 ? "" : id);
    if (at == sets.end()) return;
    const bool has_folder = std::find(folder.set_folders.begin(), folder.set_folders.end(), id) !=
                            folder.set_folders.end();
    std::vector<Found> readable;
    std::vector<PictureHeader> headers;
    for (Found& f : at->second) {
      PictureHeader h;
      if (read_picture_file((root / fs::path(f.path)).string().c_str(), h) == kOk) {
        readable.push_back(std::move(f));
        headers.push_back(h);
      } else {
        out.unreadable.push_back(f.path);
      }
    }
    if (readable.empty() && !has_folder) return;
    out.sections.push_back(GallerySection{id, title, menu, make_groups(readable, headers)});
  };
  int menu = 1;
  for (const PictureSet& page : picture_sets()) add_section(page.name, page.title, menu++);
  add_section("other", "Other pictures", 0);
  std::sort(out.unreadable.begin(), out.unreadable.end(), natural_less);
  return kOk;
}

Result write_gallery(const std::string& dir, GalleryResult& result) {
  result = GalleryResult{};
  const Result collected = collect_gallery(dir, result.gallery);
  if (collected != kOk) return collected;
  return write_gallery_page(dir, result);
}

Result write_gallery_page(const std::string& dir, GalleryResult& result) {
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(fs::absolute(dir), ec);
  if (ec) folder = fs::path(dir);
  const std::string heading = folder.filename().string();
  const std::string html = render_gallery(result.gallery, heading);

  const fs::path page = fs::path(dir) / "index.html";
  result.page = page.string();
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
