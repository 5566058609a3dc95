#pragma once
#include "image/result.h"

namespace orvalis {

// The drive answer is not an ASCII letter: only the dialogue raises it.
constexpr Result kInvalidDrive = -105;

// The dialogue's one error reporter: "Error!  " and the code's Shift_JIS text
// on standard output. A code of -1 or above prints nothing and is answered
// unchanged; any lower code is printed once and answered as -1. tag names the
// file (-201, -202) or the operation (-501 and below) concerned; with a null
// tag such a code prints the prefix alone and then reports -501 with the tag
// "errormes".
Result errormes(Result code, const char* tag);

}  // namespace orvalis
