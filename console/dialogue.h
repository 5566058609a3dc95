#pragma once
// The interactive dialogue: banner, drive letter, menu, set number, then one
// extraction into the current directory. Console text is Shift_JIS.
#include <cstdio>
#include <string>

#include "extract/picture_sets.h"

namespace orvalis {

constexpr int kEndOfInput = -1;

// One answer: flushes standard output, keeps the first byte of the line
// (0..255), reads and drops the rest of the line, then prints "\n". When the
// answer itself is the line end, the whole next line is dropped as well.
// Answers kEndOfInput when the input ends before an answer byte; an input that
// ends inside the dropped rest simply ends that line.
int read_answer(std::FILE* in);

// Asks the palette-0 question until y, Y, n or N; y or Y sets `force` (n or
// N leaves it as it is). Answers false when the input ended first.
bool ask_pal0(std::FILE* in, bool& force);

// "X:\DATA.0" with the drive answer as typed: the path the reports show.
std::string archive_path(char drive);
// The path actually opened: the same on Windows; elsewhere DATA.0 in any case
// (data.0, Data.0) in /mnt/x, the letter lower-cased, the usual mount point
// of a drive; /mnt/x/DATA.0 when there is none.
std::string archive_open_path(char drive);

// Runs every step of the set; each step's failure is said through errormes
// as soon as the step ends. Answers 0, or -1 when any step failed.
Result extract_as_dialogue(Extraction& x, const Directory& dir, const PictureSet& set);

// The whole run; answers the exit status (0 or -1).
int run_dialogue(std::FILE* in);

}  // namespace orvalis
