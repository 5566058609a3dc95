#pragma once
// Ctrl-C while a picture is written: the dialogue writes each BMP under a
// temporary name and renames it once whole (image/whole_file.h); when SIGINT
// (and SIGTERM, SIGHUP where they exist) ends the run, the temporary file
// being written goes with it, and the process still ends by that signal.
#include "image/whole_file.h"

namespace orvalis {

// Installs the handlers that remove the temporary file interrupt_watch() is
// told of, then end the process by the signal's default action (on Windows:
// as an unhandled Ctrl-C ends a console program).
void remove_temp_on_interrupt();

// The watch to give the BMP writer. For tests only: when ORVALIS_TEST_PAUSE
// is "NAME:FLAG", the file NAME, once written and before it takes its name,
// creates the file FLAG and waits until the test removes it.
TempWatch& interrupt_watch();

}  // namespace orvalis
