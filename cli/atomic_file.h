#pragma once
// How an extract run names the files it writes, on io/pending_file.h: each
// file takes its name only once whole, and one that would replace an older
// file waits under a temporary name until its set is whole. When SIGINT,
// SIGTERM or SIGHUP ends the run, the temporary files that exist are removed
// before the process ends by that signal (io/interrupts.h); a run killed
// outright (SIGKILL) leaves them for the sweep of a later run (io/sweep.h).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/pending_file.h"

namespace orvalis::cli {

// Writes size bytes to path through a temporary file. false with `error` set
// (the system's words) when anything fails; the temporary file is gone then.
bool write_file_atomically(const std::string& path, const uint8_t* data, size_t size,
                           std::string& error);

// The same for text; false after saying "cannot write WHAT: REASON".
bool write_text_file(const std::string& path, const std::string& text, const std::string& what);

// A picture written in two moves: its bytes first go to a file without a
// name in the folder of its path, or where the file system has none to a
// temporary name; the file then takes its name only if no file has that name
// yet. A file that would replace another keeps a temporary name, so that the
// caller decides when (and whether) it replaces the old one.
struct StagedFile {
  io::PendingFile file;  // until it is named
  // Which file it is, wherever it is named, and its modification time once
  // written: a file another run put under the same name is told apart, and
  // so is this very file once another run that keeps it (because it holds
  // the bytes that run would write) gives it a time of its own.
  io::FileStamp stamp;
  // Nothing was staged: the file at the path already holds these bytes and
  // stays as it is. Replacing it then does nothing, and it is never removed
  // as this run's own.
  bool kept = false;
};

// Writes the bytes. false with `error` when they cannot be written; nothing
// is left then.
bool stage_file(const std::string& path, const uint8_t* data, size_t size, StagedFile& staged,
                std::string& error);

enum class Named { kCreated, kTaken, kFailed, kAgain };
// Names the staged file by its path. kCreated: the file now is path. kTaken: path names a file
// already; the staged file has a temporary name, for replace_with_staged or drop_staged. kFailed,
// with `error`: nothing is left. kAgain: the system refused to name a file without a name; nothing
// is left, and stage_file now writes under a temporary name: stage the bytes again. taken: path is
// known to name something already (a listing of its folder said so): the staged file goes straight
// to a temporary name, kTaken.
Named name_staged(StagedFile& staged, std::string& error, bool taken = false);

// Renames the staged file over its path (nothing to do for a kept one).
// false with `error`; nothing is left then.
bool replace_with_staged(StagedFile& staged, std::string& error);

// Removes a staged file that will not be used.
void drop_staged(StagedFile& staged);

// Removes path only while it is still the staged file once named there (the
// same device, inode and modification time): another run may have put its
// own file under that name since, or kept this one as its own. Answers
// whether it removed it.
bool remove_if_still_ours(const std::string& path, const StagedFile& staged);

// Removes the temporary files that runs killed outright (SIGKILL, a crash)
// left in the folders a run writes into (io/sweep.h), and says how many
// from each folder unless quiet.
void sweep_folders(std::vector<std::string> folders, bool quiet);

}  // namespace orvalis::cli
