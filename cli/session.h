#pragma once
// What every subcommand does first: find DATA.0 in SOURCE, load its offset
// directory, decide which sets were asked for, and whether the file is the
// game's archive at all.
#include <string>
#include <vector>

#include "cli/output_names.h"
#include "cli/run_step.h"
#include "cli/source.h"
#include "extract/recognise.h"

namespace orvalis::cli {

class Workers;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;    // extraction failed, or some of it
constexpr int kExitUnusable = 2;  // a usage error or a source that is not the archive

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

// The evidence in words, one line per marker (and the directory when it is
// not whole): where each was looked for, and found or not.
std::vector<std::string> describe_evidence(const Session& session);

// "all", or menu numbers and set names separated by commas, into menu order
// without repeats. false with `bad` naming the item that is no set.
bool parse_set_list(const std::string& list, std::vector<const PictureSet*>& sets,
                    std::string& bad);
std::vector<const PictureSet*> all_sets();

// The number of processors, at least 1.
int default_jobs();

// DATA.0 is the archive when its directory holds all 688 entries and the
// blocks of at least one set lie inside it. steps: what the chosen sets'
// steps answered; when none of the sets is usable, the other sets are tried
// too. kExitOk, or kExitUnusable after saying why.
int check_archive(const Session& session, const std::vector<StepResult>& steps,
                  const OutputOptions& options, Workers& workers);

// Says why each step that failed is skipped. Answers whether any.
bool report_skipped(const std::vector<StepResult>& steps);

// "SOURCE" or "SOURCE (DATA.0 on the image)", for messages about DATA.0.
std::string archive_label(const Source& source);

}  // namespace orvalis::cli
