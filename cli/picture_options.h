#pragma once
// The options extract and list share, so that list shows what extract
// writes, and the first steps both take with them: the sets asked for, the
// source opened, and the dry run where one is needed.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/output_names.h"
#include "cli/survey.h"
#include "extract/thread_pool.h"

namespace orvalis::cli {

struct PictureOptions {
  std::string command;  // "extract" or "list", for the hint to its help
  std::string source;
  std::string sets = "all";
  std::string format = "bmp";
  bool transparent = false;
  bool flat = false;
  bool pal0 = false;
  bool force = false;  // go on with a source that shows none of the game's markers
  int png_level = kDefaultPngLevel;
  bool png_level_given = false;
  int jobs = 0;  // 0: one per processor
  uint32_t max_pictures = kBankPictureLimit;

  OutputOptions output() const;
};
void add_picture_options(CLI::App* command, PictureOptions& options);

// --max-pictures N: a sprite bank may write at most N pictures and a set
// 16 x N (4096 and 65,536 unless raised).
void add_limits_option(CLI::App* command, uint32_t& max_pictures);
PictureLimits limits_for(uint32_t max_pictures);

// --jobs N, its help showing the default here (0 in `jobs`: the default).
void add_jobs_option(CLI::App* command, int& jobs);

struct Session;

// Parses the set list into menu order, warns of PNG options given for BMP
// output, and opens the source (found among the mounts when not given).
// kExitOk, or kExitUnusable after saying why.
int open_sets(const PictureOptions& options, Session& session,
              std::vector<const PictureSet*>& sets);

// Dry-runs the sets into `result` (sized: see survey), checks that DATA.0 is
// the archive and, with --flat, that no two sets write one name. kExitOk, or
// kExitUnusable after saying why. Skipped steps are in the survey, not said.
int survey_sets(const PictureOptions& options, const Session& session,
                const std::vector<const PictureSet*>& sets, bool sized, ThreadPool& workers,
                Survey& result);

// open_sets and survey_sets, then says what is skipped. kExitOk or
// kExitFailed (some set skipped) to go on with, or kExitUnusable.
int prepare(const PictureOptions& options, Session& session, bool sized, ThreadPool& workers,
            Survey& result);

}  // namespace orvalis::cli
