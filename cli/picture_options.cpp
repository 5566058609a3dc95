/*
 * Declares the options that shape an extract run and carries them through to a surveyed plan. The
 * add functions bind CLI11 to the caller's variables, which must outlive the parsing; output()
 * then turns the parsed fields into OutputOptions. prepare runs open_sets, then survey_sets, then
 * reports skipped sets, and stops at the first status other than kExitOk. The warnings and checks
 * therefore come before a picture is written.
 */
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "cli/archive_check.h"
#include "cli/exit_codes.h"
#include "cli/find_disc.h"
#include "cli/messages.h"
#include "cli/picture_options.h"
#include "cli/processors.h"
#include "cli/session.h"
#include "cli/set_list.h"
#include "cli/survey.h"
#include "cli/usage.h"
#include "extract/thread_pool.h"

namespace orvalis::cli {

OutputOptions PictureOptions::output() const {
  OutputOptions o;
  // The option's transform has already put the value in lower case, so PNG arrives as png;
  // whatever is not png means BMP.
  o.format = format == "png" ? Format::kPng : Format::kBmp;
  o.transparent = transparent;
  o.flat = flat;
  o.png_level = png_level;
  o.limits = limits_for(max_pictures);
  o.pal0 = pal0;
  return o;
}

// The set limit keeps its ratio to the bank limit, so that one number raises
// both: 16 banks of the most a bank may write.
constexpr uint32_t kSetsPerBankLimit = kSetPictureLimit / kBankPictureLimit;

// With the ratio of 16, 1,000 pictures a bank allow 16,000 a set. The product is 32 bits wide, so
// a caller must keep to the range that add_limits_option enforces.
PictureLimits limits_for(uint32_t max_pictures) {
  return {max_pictures, max_pictures * kSetsPerBankLimit};
}

// The top of the range is the largest number whose product still fits: 4,294,967,295 / 16 gives
// 268,435,455, and 16 times that is 4,294,967,280. Zero is refused.
void add_limits_option(CLI::App* command, uint32_t& max_pictures) {
  command
      ->add_option("--max-pictures", max_pictures,
                   "Most pictures one sprite bank may write; a set may write 16 times as many. "
                   "A damaged or hostile bank can describe millions")
      ->check(CLI::Range(uint32_t(1), UINT32_MAX / kSetsPerBankLimit))
      ->capture_default_str();
}

// default_str changes only the help text; when the option is not given, jobs keeps the value it
// came with.
void add_jobs_option(CLI::App* command, int& jobs) {
  command
      ->add_option("--jobs,-j", jobs,
                   "Parallel workers; the default is one per processor this process may run on "
                   "(its affinity mask and CPU quota)")
      ->check(CLI::Range(1, 1024))
      ->default_str(std::to_string(default_jobs()));
}

namespace {

// "field icons, soldier and general sprites": the headings of the sets whose
// palette entry 0 is the background, in lower case, those that end in the
// same word run together.
std::string background_zero_titles() {
  // Field icons, Soldier sprites and General sprites become (field, icons) and (soldier and
  // general, sprites). Only the entry just before is compared, so sets that share a last word must
  // be neighbours in picture_sets() to be joined.
  std::vector<std::pair<std::string, std::string>> titles;  // first words, last word
  for (const PictureSet& set : picture_sets()) {
    if (!set.background_zero) continue;
    std::string title = set.title;
    title[0] = char(std::tolower(static_cast<unsigned char>(title[0])));
    const size_t space = title.find_last_of(' ');
    // A title of one word is all last word with an empty head, and is never joined to the entry
    // before it.
    const std::string last = space == std::string::npos ? title : title.substr(space + 1);
    const std::string head = space == std::string::npos ? "" : title.substr(0, space);
    if (!titles.empty() && titles.back().second == last && !head.empty())
      titles.back().first += " and " + head;
    else
      titles.emplace_back(head, last);
  }
  std::string text;
  for (const auto& [head, last] : titles)
    text += (text.empty() ? "" : ", ") + (head.empty() ? last : head + " " + last);
  return text;
}

}  // namespace

void add_picture_options(CLI::App* command, PictureOptions& o) {
  command->add_option("SOURCE", o.source,
                      "DATA.0, a folder holding it, an ISO 9660 disc image or a device holding "
                      "one; left out: the mounted disc that holds DATA.0");
  command->add_option("--set", o.sets, set_option_help())->capture_default_str();
  // Kept because open_sets names the command in its usage errors, after parsing is over.
  o.command = command->get_name();
  command->add_option("--format", o.format, "File format: bmp or png, in any case")
      ->transform(CLI::IsMember({"bmp", "png"}, CLI::ignore_case))
      ->capture_default_str();
  command->add_flag("--transparent", o.transparent,
                    "PNG: palette entry 0 transparent in " + background_zero_titles());
  command->add_flag("--flat", o.flat, "All files in one folder, not one folder per set");
  command->add_flag("--pal0", o.pal0, "Force palette entry 0 of every picture to 01 01 01");
  command->add_flag("--force", o.force,
                    "Go on with a SOURCE that shows none of the game's markers, and extract what "
                    "can be extracted");
  // The each callback runs only when the option is on the command line, so open_sets can tell a
  // level that was asked for from the default, even if the numbers are equal.
  command
      ->add_option("--png-level", o.png_level,
                   "PNG: zlib compression level, 0 (none) to 9 (smallest, slowest); the pixels "
                   "are the same at every level")
      ->check(CLI::Range(0, 9))
      ->each([&o](const std::string&) { o.png_level_given = true; })
      ->capture_default_str();
  add_jobs_option(command, o.jobs);
  add_limits_option(command, o.max_pictures);
}

int open_sets(const PictureOptions& o, Session& session, std::vector<const PictureSet*>& sets) {
  std::string bad;
  // The set names are checked before a disc is looked for or opened, so a mistyped name is
  // reported at once.
  if (!parse_set_list(o.sets, sets, bad)) return usage_error(o.command, unknown_set(bad));
  // Options of PNG output that BMP output has no use for.
  if (o.output().format == Format::kBmp) {
    // These are warnings only; the run goes on, and the options are simply of no use to it.
    if (o.transparent) say_error("warning: --transparent has no effect on BMP output (PNG only)");
    if (o.png_level_given) say_error("warning: --png-level has no effect on BMP output (PNG only)");
  }
  // A copy, since the options are const and find_mounted_disc fills in the path when none was
  // given.
  std::string source = o.source;
  if (source.empty() && !find_mounted_disc(o.command, source)) return kExitUnusable;
  const int opened = open_session(source, o.force, session);
  if (opened != kExitOk) return opened;
  return kExitOk;
}

int survey_sets(const PictureOptions& o, const Session& session,
                const std::vector<const PictureSet*>& sets, bool sized, ThreadPool& workers,
                Survey& result) {
  std::string why;
  if (!survey(session.source, session.dir, sets, o.output(), sized, workers, result, why)) {
    say_error(why);
    return kExitUnusable;
  }
  // --force skips only this check; a failed survey and a clash of flat names still end the run.
  if (!o.force) {
    const int archive = check_archive(session, result.steps, o.output(), workers);
    if (archive != kExitOk) return archive;
  }

  // In one folder, two sets must not write the same name: one would be lost.
  if (o.flat) {
    FlatNames names;
    for (const PlannedFile& f : result.files) {
      // Files of a step that is not usable are passed over, so their names cannot clash with those
      // of a step that is.
      if (result.steps[f.step].usable() && !names.add(f.file.path, f.file.set)) {
        say_error(names.clash());
        return kExitUnusable;
      }
    }
  }
  return kExitOk;
}

int prepare(const PictureOptions& o, Session& session, bool sized, ThreadPool& workers,
            Survey& result) {
  std::vector<const PictureSet*> sets;
  const int opened = open_sets(o, session, sets);
  if (opened != kExitOk) return opened;
  const int surveyed = survey_sets(o, session, sets, sized, workers, result);
  if (surveyed != kExitOk) return surveyed;
  // A skipped set makes the status kExitFailed although result is already filled, so this status
  // alone does not mean that there is no plan.
  return report_skipped(result.steps, session.source) ? kExitFailed : kExitOk;
}

}  // namespace orvalis::cli
