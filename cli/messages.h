#pragma once
// Everything the tool says, on standard error and standard output: one lock
// for all threads, so lines never interleave and the progress line is cleared
// before a message; and every message made printable first, so that a name
// holding a line end or an escape code can neither forge a line nor set the
// terminal's colours.
#include <cstdint>
#include <string>

#include "extract/picture_sets.h"
#include "gallery/gallery.h"  // with_commas
#include "image/failure.h"

namespace orvalis::cli {

using gallery::with_commas;  // numbers as people write them: 1,000,000

// The text with every control character written as an escape, as ls and
// git quote names: \a \b \t \n \v \f \r by letter, any other (ESC, DEL,
// the C1 controls U+0080 to U+009F, which some terminals also obey) and any
// byte that is not part of valid UTF-8 as a backslash and three octal digits
// of each byte ("\033"). Other UTF-8 text, Japanese included, is kept.
std::string printable(const std::string& text);

// "orvalis: TEXT" on standard error.
void say_error(const std::string& text);
// A line on standard output (a summary, a report): the text and a line end.
void say_out(const std::string& text);
// A line on standard error without the "orvalis: " (the files written, one a line).
void say_line(const std::string& text);
// Replaces the one progress line of a terminal ("\r", text, clear to the end).
void say_progress(const std::string& text);
// Ends the progress line, if one is showing.
void end_progress();

// What went to standard output (a listing, a manifest-form document, the
// summary) is the run's answer: when it could not all be written, say so and
// fail, rather than end as if all were said. Closes standard output; the
// status to end with.
int checked_standard_output(int status);
// Ends the process at once with checked_standard_output(status), leaving
// what it built for the system to take back: freeing a large run's thousands
// of buffers one by one costs it milliseconds, to no one's gain.
[[noreturn]] void end_process(int status);

// Words for a result code, naming the tag: "DATA.0 ends inside the blocks
// that dec_ssface_p reads".
std::string describe(Result code, const std::string& tag);
// The same for a step's failure, in the words of the picture limits when they refused.
std::string describe(const Failure& failure);

// How much of DATA.0 a source holds, to put a short read in numbers.
struct ArchiveBytes {
  uint64_t size = 0;   // DATA.0's size, as the file or the image's directory gives it
  uint64_t held = 0;   // of those, the bytes that can be read (less: an image cut short)
  bool image = false;  // DATA.0 lies on a disc image
};

// "the event pictures", "the title scan": what a step extracts, in words.
std::string step_words(const PictureSet& set, int step);

// A step's failure in a user's words, with numbers, for the set's step:
// "DATA.0 is 1,000,000 bytes; the event pictures need bytes up to
// 44,302,336: a copy cut short?".
std::string describe_step(const Failure& failure, const PictureSet& set, int step,
                          const ArchiveBytes& archive);

}  // namespace orvalis::cli
