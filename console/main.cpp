// orvalis-extract: the interactive tool. It takes no arguments.
// On Windows standard input and output stay in the C runtime's text mode, as a
// console program's do: a typed CR LF reads as one "\n" and every "\n" printed
// goes out as CR LF. DATA.0 is opened binary ("rb"), the BMP files are
// written binary.
#include <cstdio>

#include "console/dialogue.h"
#include "io/interrupts.h"
#include "io/process_settings.h"

int main() {
  orvalis::io::apply_process_settings();
  int status = 0;
  {
    // Ctrl-C while a picture is written takes its temporary file with it.
    const orvalis::io::InterruptGuard guard;
    status = orvalis::run_dialogue(stdin);
  }
  // The console text is the run's account of what it wrote: when it could not
  // all be written (a full disk behind a redirection), the run failed.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) return -1;
  return status;
}
