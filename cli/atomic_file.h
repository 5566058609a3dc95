#pragma once
// Files written whole or not at all: the bytes go to a temporary name in the
// same folder (".NAME.PID-SLOT.part"), which is then renamed over NAME. When
// SIGINT, SIGTERM or SIGHUP arrives, the temporary files still being written
// are removed before the process ends by that signal, so an interrupted run
// leaves complete files only.
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvalis::cli {

// Blocks those signals in the calling thread (and so in every thread it starts
// afterwards) and starts the thread that waits for them. slots: how many
// threads write at once; each passes its own slot number below. Once per run.
void guard_signals(int slots);

// Writes size bytes to path through a temporary file. false with `error` set
// (the system's words) when anything fails; the temporary file is gone then.
bool write_file_atomically(int slot, const std::string& path, const uint8_t* data, size_t size,
                           std::string& error);

}  // namespace orvalis::cli
