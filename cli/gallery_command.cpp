// orvalis gallery DIR: writes DIR/index.html, the page that shows every
// picture of a folder extracted earlier. extract --gallery ends with the same.
#include <cstring>
#include <memory>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/gallery_command.h"
#include "cli/messages.h"
#include "cli/session.h"
#include "gallery/gallery.h"

namespace orvalis::cli {

namespace {

int run_gallery(const std::string& dir) {
  return write_gallery_page(dir, false);
}

}  // namespace

int write_gallery_page(const std::string& dir, bool quiet) {
  gallery::GalleryResult r;
  if (gallery::collect_gallery(dir, r.gallery) != kOk) {
    say_error("gallery: " + dir + " is not a folder that can be read");
    return kExitUnusable;
  }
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
  return {app, [dir] { return run_gallery(*dir); }};
}

}  // namespace orvalis::cli
