#include "cli/session.h"

#include <algorithm>
#include <thread>

#include "cli/messages.h"
#include "cli/workers.h"

namespace orvalis::cli {

std::string archive_label(const Source& source) {
  return source.kind == SourceKind::kImage ? source.given + " (DATA.0 on the image)" : source.path;
}

bool load_directory(Session& session) {
  std::unique_ptr<Archive> stream = session.source.open_stream();
  if (!stream) {
    say_error("cannot open " + session.source.path);
    return false;
  }
  read_dirtable(*stream, session.dir.data(), kDirectoryEntries);
  session.entries = uint32_t(std::count_if(session.dir.begin(), session.dir.end(),
                                           [](uint32_t e) { return e != kNoEntry; }));
  return true;
}

int open_session(const std::string& given, Session& session) {
  std::string why;
  if (!locate_source(given, session.source, why)) {
    say_error(why);
    return kExitUnusable;
  }
  if (!load_directory(session)) return kExitUnusable;
  if (session.entries < kDirectoryEntries) {
    say_error(archive_label(session.source) +
              ": not the game's DATA.0: its offset directory holds " +
              std::to_string(session.entries) + " of the 688 entries");
    return kExitUnusable;
  }
  return kExitOk;
}

std::vector<const PictureSet*> all_sets() {
  std::vector<const PictureSet*> sets;
  for (const PictureSet* s = picture_sets_begin(); s != picture_sets_end(); ++s) sets.push_back(s);
  return sets;
}

bool parse_set_list(const std::string& list, std::vector<const PictureSet*>& sets,
                    std::string& bad) {
  std::vector<const PictureSet*> chosen;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    const std::string item = list.substr(start, comma == std::string::npos ? comma : comma - start);
    if (item == "all") {
      for (const PictureSet* s : all_sets()) chosen.push_back(s);
    } else {
      const PictureSet* set = item.size() == 1 ? find_set(item[0]) : find_set_by_name(item.c_str());
      if (set == nullptr) {
        bad = item;
        return false;
      }
      chosen.push_back(set);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Menu order, each set once: the table is in menu order.
  sets.clear();
  for (const PictureSet* s : all_sets())
    if (std::find(chosen.begin(), chosen.end(), s) != chosen.end()) sets.push_back(s);
  return true;
}

int default_jobs() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : int(n);
}

int check_archive(const Session& session, const Plan& plan, const OutputOptions& options,
                  Workers& workers) {
  for (const PlannedStep& step : plan.steps)
    if (set_usable(plan, *step.set)) return kExitOk;

  std::vector<const PictureSet*> others;
  for (const PictureSet* s : all_sets()) {
    const bool chosen = std::any_of(plan.steps.begin(), plan.steps.end(),
                                    [s](const PlannedStep& step) { return step.set == s; });
    if (!chosen) others.push_back(s);
  }
  Plan other_plan;
  std::string why;
  if (!others.empty() &&
      survey(session.source, session.dir, others, options, workers, other_plan, why)) {
    for (const PictureSet* s : others)
      if (set_usable(other_plan, *s)) return kExitOk;
  }
  say_error(archive_label(session.source) +
            ": not the game's DATA.0: the blocks of no picture set lie inside it (" +
            std::to_string(session.source.size) + " bytes)");
  return kExitUnusable;
}

bool report_skipped(const Plan& plan) {
  bool any = false;
  for (const PlannedStep& step : plan.steps) {
    if (step.usable()) continue;
    any = true;
    const std::string head = std::string(step.set->name) + ": skipped: ";
    if (step.reported.empty()) {
      say_error(head + describe(step.result, step.set->steps[step.step].tag));
      continue;
    }
    for (const Reported& r : step.reported) say_error(head + describe(r.code, r.tag));
  }
  return any;
}

}  // namespace orvalis::cli
