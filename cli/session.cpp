/*
 * Finds DATA.0, reads its offset directory, looks for the two markers and decides whether work may
 * go on. open_session runs these in order and fills the Session: the source is located first, the
 * directory is read from it, and the marker search is given that directory. require_archive then
 * judges by the evidence left in the Session, and the functions that put the evidence into words
 * read the same Session without changing it.
 */
#include "cli/session.h"

#include <algorithm>

#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "cli/step_results.h"

namespace orvalis::cli {

std::string archive_label(const Source& source) {
  return source.kind == SourceKind::kImage ? source.given + " (DATA.0 on the image)" : source.path;
}

bool load_directory(Session& session) {
  // The stream lives only for this call; what is needed later is kept in session.
  std::unique_ptr<Archive> stream = session.source.open_stream();
  if (!stream) {
    say_error("cannot open " + session.source.path);
    return false;
  }
  read_dirtable(*stream, session.dir.data(), kDirectoryEntries);
  // Entries equal to kNoEntry are left out, so the count falls below kDirectoryEntries when the
  // directory has gaps.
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
  // Must come before require_archive, which would otherwise judge a Session with no evidence in
  // it.
  if (!load_directory(session)) return kExitUnusable;
  return require_archive(session, force);
}

namespace {

std::string hex_bytes(const uint8_t* bytes, size_t count) {
  std::string text;
  static const char kDigits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    // High half first: 0x96 gives 9, then 6.
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// "the field icon marker (00 00 88 96 80 88 91 10): found at byte 2,734,592,
// in the even offsets 2,734,592 to 2,757,118 (entry 604's offset 2,195,456 +
// 539,136 on)".
std::string describe_search(const char* what, const MarkerSearch& s, const ArchiveBytes& archive) {
  const std::string head = std::string(what) + " (" + hex_bytes(s.marker, s.marker_bytes) + "): ";
  if (s.entry_missing)
    return head + "not looked for: the offset directory has no entry " + std::to_string(s.entry);
  // first is where the search begins, so taking skip off gives the entry's own offset again:
  // 2,734,592 - 539,136 = 2,195,456.
  const std::string from = "(entry " + std::to_string(s.entry) + "'s offset " +
                           with_commas(s.first - s.skip) + " + " + with_commas(s.skip) + " on)";
  const std::string span =
      "the even offsets " + with_commas(s.first) + " to " + with_commas(s.last) + " " + from;
  if (s.found) return head + "found at byte " + with_commas(s.found_at) + ", in " + span;
  if (s.held == 0) {
    const std::string held =
        archive.held < archive.size ? " (the image holds " + with_commas(archive.held) + ")" : "";
    return head + "not there: DATA.0 is " + with_commas(archive.size) + " bytes long" + held +
           ", and the search begins at byte " + with_commas(s.first) + " " + from;
  }
  // Trying each even offset up to last takes last - first + marker_bytes bytes: in the example
  // above, 22,526 + 8 = 22,534. With fewer held, the last places could not be compared, so the
  // message says where the data ends rather than that the marker is at none of them.
  if (s.held < s.last - s.first + s.marker_bytes)
    return head + "not found: DATA.0 ends at byte " + with_commas(s.first + s.held) + ", inside " +
           span;
  return head + "not at any of " + span;
}

}  // namespace

std::vector<std::string> describe_evidence(const Session& session) {
  const ArchiveBytes archive = archive_bytes(session.source);
  std::vector<std::string> lines = {
      describe_search("the title scan's screen marker", session.evidence.screen, archive),
      describe_search("the field icon marker", session.evidence.field, archive),
  };
  if (session.entries < kDirectoryEntries)
    lines.push_back("its offset directory holds " + with_commas(session.entries) +
                    " of the 688 entries");
  return lines;
}

std::string ends_before_markers(const Session& session) {
  // A missing directory entry, or a single byte held in either window, is enough for the empty
  // answer.
  for (const MarkerSearch* s : {&session.evidence.screen, &session.evidence.field})
    if (s->entry_missing || s->held != 0) return "";
  const std::string held = with_commas(archive_bytes(session.source).held);
  return (session.source.kind == SourceKind::kImage
              ? "the image ends after " + held + " bytes of DATA.0"
              : "the file ends at " + held + " bytes") +
         ", before the places of both markers";
}

int require_archive(const Session& session, bool force) {
  if (session.evidence.recognised()) return kExitOk;
  const std::string label = archive_label(session.source);
  // Reached only when no marker was recognised: an archive that is recognised passes silently,
  // forced or not.
  if (force) {
    say_error("--force: " + label +
              " shows none of the game's markers; extracting what can be extracted anyway");
    return kExitOk;
  }
  const std::string cut = ends_before_markers(session);
  if (cut.empty())
    say_error(label + ": not the game's archive: none of its markers is where the game puts them");
  else
    say_error(label + ": not the game's archive: " + cut +
              ": if it is a copy cut short, `--force` extracts what is in it");
  for (const std::string& line : describe_evidence(session)) say_error("  " + line);
  // With a cut the first message has already named --force, so the hint is not repeated here.
  say_error(cut.empty() ? "  nothing was written; --force extracts what can be extracted anyway"
                        : "  nothing was written");
  return kExitUnusable;
}

}  // namespace orvalis::cli
