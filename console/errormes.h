#pragma once
#include "image/result.h"

namespace orvalis {

// The one error reporter. A code of -1 or above prints nothing and is answered
// unchanged; any lower code is printed once and answered as -1. tag names the
// file (-201, -202) or the operation (-501 and below) concerned.
Result errormes(Result code, const char* tag);

// What errormes prints through. The default is the dialogue's: "Error!  " and
// the code's Shift_JIS text on standard output. The command-line tool installs
// its own before it starts any work.
//   tag null with code -2 .. -199: the prefix and, for -105, its text;
//   tag null with a lower code: the prefix alone (errormes then reports -501);
//   otherwise: the whole message.
using Reporter = void (*)(Result code, const char* tag);
void set_reporter(Reporter reporter);
void console_reporter(Result code, const char* tag);

}  // namespace orvalis
