/*
 * Turns results into sentences and puts text on the two standard streams. The say functions pass
 * text through printable and write it under output_lock, wiping or replacing a progress line that
 * is showing, so several threads may call them. The describe functions only build strings, and the
 * caller hands those to a say function. end_process comes last: it closes standard output first,
 * because a failure found there can still change the exit status.
 */
#include "cli/messages.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "cli/exit_codes.h"
#include "cli/terminal.h"
#include "extract/markers.h"

namespace orvalis::cli {

namespace {

// Not recursive: a function that holds it must not call another say function, or it would wait for
// itself. clear_progress_locked expects it to be held already.
std::mutex output_lock;
bool progress_showing = false;  // under output_lock

void clear_progress_locked() {
  if (!progress_showing) return;
  put_text(stderr, "\r\033[K");
  progress_showing = false;
}

// How many bytes of valid UTF-8 the character at text[at] takes (2 to 4),
// or 0 when the bytes there are no such character: a lone continuation
// byte, a sequence cut short, an overlong form, a surrogate, past U+10FFFF.
size_t utf8_length(const std::string& text, size_t at) {
  // Past the end this reads 0, which is below every lower bound used here, so a sequence cut short
  // by the end of the text fails the same tests as a wrong byte.
  const auto byte = [&text](size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned lead = byte(at);
  size_t length = 0;
  unsigned low = 0x80, high = 0xBF;  // the bounds of the second byte
  // C0 and C1 are left out because they could only begin an overlong form of an ASCII character.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After E0, a second byte below A0 would spell a character under U+0800, which fits in two
    // bytes; after ED, one above 9F would be a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // The same for four bytes: F0 with less than 90 stays under U+10000, F4 with more than 8F
    // passes U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

// Two, three and three bits from the top: ESC (27) gives 0, 3, 3, so \033. The fixed width keeps a
// digit that follows in the text from being read as part of the escape.
void add_octal(std::string& out, unsigned char c) {
  out += '\\';
  out += char('0' + (c >> 6));
  out += char('0' + ((c >> 3) & 7));
  out += char('0' + (c & 7));
}

}  // namespace

std::string printable(const std::string& text) {
  static const char kLetters[] = "abtnvfr";  // \a (7) to \r (13)
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
      ++i;
    } else if (c >= 7 && c <= 13) {
      out += '\\';
      out += kLetters[c - 7];
      ++i;
    } else if (c < 0x80) {
      add_octal(out, c);  // the other C0 controls and DEL
      ++i;
    } else if (const size_t n = utf8_length(text, i);
               n != 0 && !(c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
      out.append(text, i, n);
      i += n;
    } else {
      // For U+0085, C2 becomes \302 here; the next round meets 85 alone, which is no lead byte,
      // and writes \205.
      add_octal(out, c);  // not UTF-8, or a C1 control (C2 80 to C2 9F): byte by byte
      ++i;
    }
  }
  return out;
}

void say_error(const std::string& text) {
  std::lock_guard<std::mutex> lock(output_lock);
  clear_progress_locked();
  put_text(stderr, "orvalis: " + printable(text) + "\n");
  std::fflush(stderr);
}

// The progress line is wiped from standard error although the text goes to standard output, as
// both may be the same terminal.
void say_out(const std::string& text) {
  std::lock_guard<std::mutex> lock(output_lock);
  clear_progress_locked();
  put_text(stdout, printable(text) + "\n");
}

void say_line(const std::string& text) {
  std::lock_guard<std::mutex> lock(output_lock);
  clear_progress_locked();
  put_text(stderr, printable(text) + "\n");
}

void say_progress(const std::string& text) {
  std::lock_guard<std::mutex> lock(output_lock);
  // The rest of the row is cleared after the new text, so a shorter text leaves no tail of a
  // longer one.
  put_text(stderr, "\r" + printable(text) + "\033[K");
  std::fflush(stderr);
  progress_showing = true;
}

void end_progress() {
  std::lock_guard<std::mutex> lock(output_lock);
  if (!progress_showing) return;
  // Moves on to the next row, so the last progress text stays on the screen, where
  // clear_progress_locked would erase it.
  put_text(stderr, "\n");
  std::fflush(stderr);
  progress_showing = false;
}

std::string describe(Result code, const std::string& tag) {
  const std::string in = tag.empty() ? "" : " (" + tag + ")";
  switch (code) {
    case kReadFailed:
      return "DATA.0 ends inside the blocks" + (tag.empty() ? "" : " that " + tag + " reads") +
             " (a truncated copy, or not the game's archive)";
    case kNotSupported:
      return "its markers were not found" + in + ": not the content this set expects";
    case kFileNotFound:
      return (tag.empty() ? std::string("file") : tag) + ": not found";
    case kBadArgument:
      return "a picture's stored data is invalid" + in;
    case kNoMemory:
      return "out of memory" + in;
    case kWriteFailed:
      return "a file could not be written" + in;
    default:
      return "failed with code " + std::to_string(code) + in;
  }
}

std::string describe(const Failure& failure) {
  const LimitRefusal& limit = failure.refusal;
  // A refusal by a limit is worded from its own numbers; the code and tag count only when there
  // was none.
  if (!limit.refused) return describe(failure.code, failure.tag);
  const std::string raise = " (--max-pictures raises the limit)";
  if (limit.whole_set)
    return "the set would write more than its limit of " + with_commas(limit.limit) +
           " pictures; stopped in sprite bank " + limit.bank + raise;
  return "sprite bank " + std::string(limit.bank) + " describes " + with_commas(limit.pictures) +
         " pictures, more than the " + with_commas(limit.limit) + " a bank may write" + raise;
}

std::string step_words(const PictureSet& set, int step) {
  if (set.steps[step].what != nullptr) return set.steps[step].what;
  std::string title = set.title;
  // tolower takes only unsigned char values or EOF, and a plain char may be negative, hence the
  // cast. "Field icons" becomes "the field icons".
  title[0] = char(std::tolower(static_cast<unsigned char>(title[0])));
  return "the " + title;
}

std::string describe_step(const Failure& failure, const PictureSet& set, int step,
                          const ArchiveBytes& archive) {
  const std::string what = step_words(set, step);
  if (failure.refusal.refused) return describe(failure);
  switch (failure.code) {
    case kReadFailed: {
      // The offset just past the block. A block of 2,048 bytes at 44,300,288 needs 44,302,336;
      // with only 1,000,000 held, the message names that number. Without a block size, or when the
      // block lies within what is held, the number would explain nothing and the general words are
      // used.
      const uint64_t need = failure.block_at + failure.block_size;
      std::string text;
      if (archive.image && archive.held < archive.size)
        text = "the image ends before DATA.0 does: DATA.0 is " + with_commas(archive.size) +
               " bytes, the image holds " + with_commas(archive.held) + " of them";
      else
        text = "DATA.0 is " + with_commas(archive.size) + " bytes";
      if (failure.block_size != 0 && need > archive.held)
        return text + "; " + what + (what.back() == 's' ? " need" : " needs") + " bytes up to " +
               with_commas(need) + ": a copy cut short?";
      return text + "; " + what + " could not be read whole: a copy cut short?";
    }
    case kNotSupported:
      if (std::strcmp(failure.tag, "RE_OPEN") == 0)
        return what + " found no screen marker (50 50 01 40 00 F0) within the first " +
               with_commas(kScreenMarkerLastStart) + " bytes of its window";
      if (std::strcmp(failure.tag, "FIELD") == 0)
        return what +
               " found no field icon marker (00 00 88 96 80 88 91 10) at the even "
               "positions " +
               with_commas(kFieldSearchFrom) + " to " + with_commas(kFieldSearchBelow - 2) +
               " of its block";
      return what + " found its content not as expected";
    case kBadArgument:
      return what + ": a picture's stored data is invalid";
    case kNoMemory:
      return what + ": out of memory";
    case kWriteFailed:
      return what + ": a picture could not be written";
    default:
      return what + " failed (code " + std::to_string(failure.code) + ")";
  }
}

int checked_standard_output(int status) {
  // errno is zeroed before the flush and saved right after it, since ferror and fclose may change
  // it.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int flush_errno = errno;
  // ferror remembers a write that failed earlier even when this last flush succeeds. The reason is
  // lost by then, so error stays 0 and the message gives none.
  const bool whole = flushed && std::ferror(stdout) == 0;
  const bool closed = std::fclose(stdout) == 0;
  if (whole && closed) return status;
  const int error = !flushed ? flush_errno : !closed ? errno : 0;
  std::fprintf(stderr, "orvalis: cannot write standard output%s%s\n", error != 0 ? ": " : "",
               error != 0 ? std::strerror(error) : "");
  // Only success is turned into a failure; a status that already tells of one is kept.
  return status == kExitOk ? kExitFailed : status;
}

#if defined(__SANITIZE_ADDRESS__)
#define ORVALIS_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature, GCC through the macro above. The test is nested because a
// preprocessor without __has_feature could not parse it within one condition.
#define ORVALIS_LEAK_CHECKED 1
#endif
#endif

void end_process(int status) {
  const int checked = checked_standard_output(status);
  // _Exit need not flush open streams, and it runs no destructors or atexit handlers, so whatever
  // must reach the user has to be written before it.
  std::fflush(stderr);
#ifdef ORVALIS_LEAK_CHECKED
  // Under the sanitizers the leak check still runs at the end: what the run
  // built is reachable from its frames, and only what was lost is reported.
  std::exit(checked);
#else
  std::_Exit(checked);
#endif
}

}  // namespace orvalis::cli
