#pragma once
// Everything the tool says on standard error: one lock for all threads, so
// lines never interleave and the progress line is cleared before a message.
#include <cstdint>
#include <string>
#include <vector>

#include "extract/extraction.h"
#include "gallery/gallery.h"  // with_commas
#include "image/result.h"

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

// A result code and tag as errormes passed them, and, for a bank or set
// refused by the picture limits, what they refused.
struct Reported {
  Result code;
  std::string tag;
  LimitRefusal refusal = {};
};

// Words for a result code, naming the tag: "DATA.0 ends inside the blocks
// that dec_ssface_p reads".
std::string describe(Result code, const std::string& tag);
// The same for a report, in the words of the picture limits when they refused.
std::string describe(const Reported& reported);

// While one lives, errormes reports on this thread are said as
// "orvalis: SET: ...", or, with capture, kept there and not said.
class ReportContext {
 public:
  ReportContext(const char* set, std::vector<Reported>* capture);
  ~ReportContext();
  ReportContext(const ReportContext&) = delete;
  ReportContext& operator=(const ReportContext&) = delete;

 private:
  const char* saved_set_;
  std::vector<Reported>* saved_capture_;
};

// Makes errormes report through the above; before any work starts.
void install_reporter();

}  // namespace orvalis::cli
