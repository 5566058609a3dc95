/*
 * Writes files through io::PendingFile, either in one call or in stages. In stages, stage_file
 * fills a StagedFile, name_staged tries to give it its name, and when that name is taken
 * replace_with_staged or drop_staged settles what becomes of it. The stamp taken at staging later
 * lets remove_if_still_ours tell this run's file from another's. Failures reach the caller as the
 * system's words for errno.
 */
#include "cli/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/messages.h"
#include "io/sweep.h"

namespace orvalis::cli {

namespace {

std::string system_words(int e) {
  // A failure that left errno at 0 would be worded as a success, so the words for EINTR stand in.
  return std::strerror(e != 0 ? e : EINTR);
}

}  // namespace

bool write_file_atomically(const std::string& path, const uint8_t* data, size_t size,
                           std::string& error) {
  io::PendingFile::Replace how;
  how.refuse_special = false;
  errno = 0;
  if (io::write_file(path, data, size, false, how)) return true;
  error = system_words(errno);
  return false;
}

bool write_text_file(const std::string& path, const std::string& text, const std::string& what) {
  std::string error;
  if (write_file_atomically(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                            error))
    return true;
  say_error("cannot write " + what + ": " + error);
  return false;
}

bool stage_file(const std::string& path, const uint8_t* data, size_t size, StagedFile& staged,
                std::string& error) {
  // Starting afresh keeps the stamp and the kept flag of an earlier staging out of this one, as
  // when the bytes are staged again after kAgain.
  staged = StagedFile{};
  errno = 0;
  if (!staged.file.create(path, true) || !staged.file.write(data, size) ||
      !staged.file.stamp(staged.stamp)) {
    // The words are taken before discard, whose own system calls could change errno.
    error = system_words(errno);
    staged.file.discard();
    return false;
  }
  return true;
}

Named name_staged(StagedFile& staged, std::string& error, bool taken) {
  io::PendingFile& file = staged.file;
  io::PendingFile::Link link = taken ? file.name_beside() : file.link_new();
  if (link == io::PendingFile::Link::kTaken) link = file.name_beside();
  switch (link) {
    case io::PendingFile::Link::kNamed:
      return Named::kCreated;
    case io::PendingFile::Link::kTaken:
      return Named::kTaken;
    case io::PendingFile::Link::kRefused:
      return Named::kAgain;
    case io::PendingFile::Link::kFailed:
      break;
  }
  error = system_words(errno);
  return Named::kFailed;
}

bool replace_with_staged(StagedFile& staged, std::string& error) {
  if (staged.kept) return true;
  io::PendingFile::Replace how;
  how.refuse_special = false;
  how.swap = true;
  errno = 0;
  if (staged.file.replace(how)) return true;
  error = system_words(errno);
  return false;
}

void drop_staged(StagedFile& staged) {
  staged.file.discard();
}

bool remove_if_still_ours(const std::string& path, const StagedFile& staged) {
  return !staged.kept && io::remove_if_stamped(path, staged.stamp);
}

void sweep_folders(std::vector<std::string> folders, bool quiet) {
  std::sort(folders.begin(), folders.end());
  // unique drops only equal neighbours, hence the sort; a folder listed twice is swept and
  // reported once.
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const std::string& folder : folders) {
    const int removed = io::remove_stale_temps(folder);
    if (removed > 0 && !quiet)
      say_line("orvalis: removed " + std::to_string(removed) + " temporary file" +
               (removed == 1 ? "" : "s") + " of runs that ended before finishing from " + folder);
  }
}

}  // namespace orvalis::cli
