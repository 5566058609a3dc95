#pragma once
// The subcommands. Each adds itself to the application with its options and
// answers what runs when it was chosen; main.cpp lists them. A new subcommand
// is one more file and one more line there.
#include <CLI/CLI.hpp>

#include <functional>
#include <string>

#include "cli/output_names.h"
#include "cli/survey.h"

namespace orvalis::cli {

struct Command {
  CLI::App* app;
  std::function<int()> run;
};

Command add_extract_command(CLI::App& parent);
Command add_list_command(CLI::App& parent);
Command add_info_command(CLI::App& parent);
Command add_gallery_command(CLI::App& parent);
Command add_inject_command(CLI::App& parent);

// Writes dir/index.html over the pictures in dir (gallery_command.cpp):
// kExitOk; kExitFailed when the page cannot be written or a picture file
// cannot be read (the page is then written without it); kExitUnusable when
// dir is no readable folder.
int write_gallery_page(const std::string& dir, bool quiet);

// Options that extract and list share, so that list shows what extract writes.
struct PictureOptions {
  std::string source;
  std::string sets = "all";
  std::string format = "bmp";
  bool transparent = false;
  bool flat = false;
  bool pal0 = false;
  bool force = false;  // go on with a source that shows none of the game's markers
  int png_level = kDefaultPngLevel;
  int jobs = 0;  // 0: one per processor
  uint32_t max_pictures = kBankPictureLimit;

  OutputOptions output() const;
};
void add_picture_options(CLI::App* command, PictureOptions& options);

// --max-pictures N: a sprite bank may write at most N pictures and a set
// 16 x N (4096 and 65,536 unless raised).
void add_limits_option(CLI::App* command, uint32_t& max_pictures);
PictureLimits limits_for(uint32_t max_pictures);

class Workers;
struct Session;

// Parses the set list into menu order and opens the source; installs the
// reporter and the palette-0 override. kExitOk, or kExitUnusable after saying why.
int open_sets(const PictureOptions& options, Session& session,
              std::vector<const PictureSet*>& sets);

// Dry-runs the sets into `result` (sized: see survey), checks that DATA.0 is
// the archive and, with --flat, that no two sets write one name. kExitOk, or
// kExitUnusable after saying why. Skipped steps are in the survey, not said.
int survey_sets(const PictureOptions& options, const Session& session,
                const std::vector<const PictureSet*>& sets, bool sized, Workers& workers,
                Survey& result);

// open_sets and survey_sets, then says what is skipped. kExitOk or
// kExitFailed (some set skipped) to go on with, or kExitUnusable.
int prepare(const PictureOptions& options, Session& session, bool sized, Workers& workers,
            Survey& result);

}  // namespace orvalis::cli
