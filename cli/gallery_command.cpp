// orvalis gallery DIR: writes DIR/index.html, the page that shows every
// picture of a folder extracted earlier. extract --gallery ends with the same.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/gallery_command.h"
#include "cli/messages.h"
#include "cli/records.h"
#include "cli/session.h"
#include "gallery/gallery.h"

namespace orvalis::cli {

namespace {

namespace fs = std::filesystem;

// A larger .json file is not read: the manifest of the whole game is some
// 2 MB.
constexpr uint64_t kMostManifestBytes = uint64_t(16) << 20;

// The files that the manifests in dir record, the manifests taken in name
// order. Other .json files are passed over, as are hidden ones.
std::vector<gallery::FileOffsets> offsets_beside(const std::string& dir) {
  std::vector<std::pair<fs::path, uint64_t>> manifests;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (name.size() <= 5 || name[0] == '.' || name.compare(name.size() - 5, 5, ".json") != 0 ||
        !it->is_regular_file(type_ec))
      continue;
    const uint64_t size = it->file_size(type_ec);
    if (!type_ec && size <= kMostManifestBytes) manifests.emplace_back(it->path(), size);
  }
  std::sort(manifests.begin(), manifests.end());
  std::vector<gallery::FileOffsets> all, one;
  for (const auto& [path, size] : manifests) {
    // One byte more than its size: a file that grew since is not read.
    std::string text(size_t(size) + 1, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(&text[0], std::streamsize(text.size()));
    if (uint64_t(in.gcount()) != size) continue;
    text.resize(size_t(size));
    if (read_files_document(text, one)) all.insert(all.end(), one.begin(), one.end());
  }
  return all;
}

int run_gallery(const std::string& dir) {
  return write_gallery_page(dir, false);
}

}  // namespace

int write_gallery_page(const std::string& dir, bool quiet, const std::vector<FileRecord>& written) {
  gallery::GalleryResult r;
  if (gallery::collect_gallery(dir, r.gallery) != kOk) {
    say_error("gallery: " + dir + " is not a folder that can be read");
    return kExitUnusable;
  }
  // This run's records first: a manifest beside them may be older.
  std::vector<gallery::FileOffsets> records;
  for (const FileRecord& f : written)
    records.push_back({f.path, f.width, f.height, f.origin.pixels, f.origin.palette});
  gallery::add_offsets(r.gallery, records);
  gallery::add_offsets(r.gallery, offsets_beside(dir));
  if (r.gallery.count() == 0 && r.gallery.unreadable.empty()) {
    say_error("gallery: " + dir +
              " holds no pictures (BMP or PNG files, in set folders or beside the page); "
              "no page written");
    return kExitUnusable;
  }
  if (gallery::write_gallery_page(dir, r) != kOk) {
    say_error("gallery: cannot write " + r.page +
              (r.error != 0 ? std::string(": ") + std::strerror(r.error) : std::string()));
    return kExitFailed;
  }
  for (const std::string& path : r.gallery.unreadable)
    say_error("gallery: " + dir + "/" + path + " is not a BMP or PNG picture that can be read");
  // On standard output, like extract's summary: "gallery: 1,201 pictures in out/index.html".
  if (!quiet)
    say_out("gallery: " + with_commas(static_cast<uint64_t>(r.gallery.count())) + " pictures in " +
            r.page);
  return r.gallery.unreadable.empty() ? kExitOk : kExitFailed;
}

Command add_gallery_command(CLI::App& parent) {
  auto dir = std::make_shared<std::string>();
  CLI::App* app = parent.add_subcommand(
      "gallery", "Write DIR/index.html, a page that shows the pictures extracted into DIR");
  app->footer("Example:\n  orvalis gallery pictures");
  app->add_option("DIR", *dir, "A folder that orvalis extract wrote (with or without --flat)")
      ->required();
  // The parser fills *dir only after this function has returned, so the lambda holds its own share
  // of the string to keep it alive until the run.
  return {app, [dir] { return run_gallery(*dir); }};
}

}  // namespace orvalis::cli
