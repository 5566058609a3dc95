#include "cli/session.h"

#include <algorithm>
#include <thread>

#include "cli/messages.h"
#include "cli/survey.h"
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
  session.evidence = find_archive_markers(*stream, session.dir);
  return true;
}

int open_session(const std::string& given, bool force, Session& session) {
  std::string why;
  if (!locate_source(given, session.source, why)) {
    say_error(why);
    return kExitUnusable;
  }
  if (!load_directory(session)) return kExitUnusable;
  return require_archive(session, force);
}

namespace {

std::string hex_bytes(const uint8_t* bytes, size_t count) {
  std::string text;
  static const char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// "the field icon marker (00 00 88 96 80 88 91 10): found at byte 2,734,592,
// in the even offsets 2,734,592 to 2,757,118 (entry 604's offset 2,195,456 +
// 539,136 on)".
std::string describe_search(const char* what, const MarkerSearch& s, uint64_t archive_bytes) {
  const std::string head = std::string(what) + " (" + hex_bytes(s.marker, s.marker_bytes) + "): ";
  if (s.entry_missing)
    return head + "not looked for: the offset directory has no entry " + std::to_string(s.entry);
  const std::string from = "(entry " + std::to_string(s.entry) + "'s offset " +
                           with_commas(s.first - s.skip) + " + " + with_commas(s.skip) + " on)";
  const std::string span =
      "the even offsets " + with_commas(s.first) + " to " + with_commas(s.last) + " " + from;
  if (s.found) return head + "found at byte " + with_commas(s.found_at) + ", in " + span;
  if (s.held == 0)
    return head + "not there: DATA.0 is " + with_commas(archive_bytes) +
           " bytes long, and the search begins at byte " + with_commas(s.first) + " " + from;
  if (s.held < s.last - s.first + s.marker_bytes)
    return head + "not found: DATA.0 ends at byte " + with_commas(s.first + s.held) + ", inside " +
           span;
  return head + "not at any of " + span;
}

}  // namespace

std::vector<std::string> describe_evidence(const Session& session) {
  std::vector<std::string> lines = {
      describe_search("the title scan's screen marker", session.evidence.screen,
                      session.source.size),
      describe_search("the field icon marker", session.evidence.field, session.source.size),
  };
  if (session.entries < kDirectoryEntries)
    lines.push_back("its offset directory holds " + std::to_string(session.entries) +
                    " of the 688 entries");
  return lines;
}

int require_archive(const Session& session, bool force) {
  if (session.evidence.recognised()) return kExitOk;
  const std::string label = archive_label(session.source);
  if (force) {
    say_error("--force: " + label +
              " shows none of the game's markers; extracting what can be extracted anyway");
    return kExitOk;
  }
  say_error(label + ": not the game's archive: none of its markers is where the game puts them");
  for (const std::string& line : describe_evidence(session)) say_error("  " + line);
  say_error("  nothing was written; --force extracts what can be extracted anyway");
  return kExitUnusable;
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

int check_archive(const Session& session, const std::vector<StepResult>& steps,
                  const OutputOptions& options, Workers& workers) {
  for (const StepResult& step : steps)
    if (set_usable(steps, *step.set)) return kExitOk;

  std::vector<const PictureSet*> others;
  for (const PictureSet* s : all_sets()) {
    const bool chosen = std::any_of(steps.begin(), steps.end(),
                                    [s](const StepResult& step) { return step.set == s; });
    if (!chosen) others.push_back(s);
  }
  Survey other;
  std::string why;
  if (!others.empty() &&
      survey(session.source, session.dir, others, options, false, workers, other, why)) {
    for (const PictureSet* s : others)
      if (set_usable(other.steps, *s)) return kExitOk;
  }
  say_error(archive_label(session.source) +
            ": not the game's DATA.0: the blocks of no picture set lie inside it (" +
            std::to_string(session.source.size) + " bytes)");
  return kExitUnusable;
}

bool report_skipped(const std::vector<StepResult>& steps) {
  bool any = false;
  for (const StepResult& step : steps) {
    if (step.usable()) continue;
    any = true;
    const std::string head = std::string(step.set->name) + ": skipped: ";
    if (step.reported.empty()) {
      say_error(head + describe(step.result, step.set->steps[step.step].tag));
      continue;
    }
    for (const Reported& r : step.reported) say_error(head + describe(r));
  }
  return any;
}

}  // namespace orvalis::cli
