#pragma once
// What every subcommand does first: find DATA.0 in SOURCE, load its offset
// directory and make sure the file is the game's archive.
#include <string>
#include <vector>

#include "cli/source.h"
#include "extract/recognise.h"

namespace orvalis::cli {

struct Session {
  Source source;
  Directory dir{};
  uint32_t entries = 0;        // directory entries found, of 688
  ArchiveEvidence evidence{};  // the markers looked for, and what was found
};

// Reads the offset directory, counts its entries and looks for the markers.
// false after saying that DATA.0 cannot be opened.
bool load_directory(Session& session);

// Finds DATA.0, loads its directory and makes sure it is the game's archive
// (require_archive). kExitOk, or kExitUnusable after saying why.
int open_session(const std::string& given, bool force, Session& session);

// The game's archive shows its markers (one suffices). Without them: "not
// the game's archive" with what was looked for and where, kExitUnusable; or,
// forced, said plainly and kExitOk, to extract what can be extracted anyway.
// Every command that reads pictures asks this before any work.
int require_archive(const Session& session, bool force);

// When DATA.0 ends before the places of both markers (their windows, by the
// directory, begin past its end), as a copy cut short would: "the file ends
// at 30,000,000 bytes, before the places of both markers" ("the image ends
// after 30,000,000 bytes of DATA.0, ..."). Empty otherwise.
std::string ends_before_markers(const Session& session);

// The evidence in words, one line per marker (and the directory when it is
// not whole): where each was looked for, and found or not.
std::vector<std::string> describe_evidence(const Session& session);

// "SOURCE" or "SOURCE (DATA.0 on the image)", for messages about DATA.0.
std::string archive_label(const Source& source);

}  // namespace orvalis::cli
