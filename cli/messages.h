#pragma once
// Everything the tool says on standard error: one lock for all threads, so
// lines never interleave and the progress line is cleared before a message.
#include <cstdint>
#include <string>

#include "gallery/gallery.h"  // with_commas
#include "image/failure.h"

namespace orvalis::cli {

using gallery::with_commas;  // numbers as people write them: 1,000,000

// "orvalis: TEXT" on standard error.
void say_error(const std::string& text);
// A line of progress on standard error, as it is.
void say_line(const std::string& text);
// Replaces the one progress line of a terminal ("\r", text, clear to the end).
void say_progress(const std::string& text);
// Ends the progress line, if one is showing.
void end_progress();

// Words for a result code, naming the tag: "DATA.0 ends inside the blocks
// that dec_ssface_p reads".
std::string describe(Result code, const std::string& tag);
// The same for a step's failure, in the words of the picture limits when they refused.
std::string describe(const Failure& failure);

}  // namespace orvalis::cli
