/*
 * Turns a result code into error text on standard output and into the value the caller passes on.
 */
#include "console/errormes.h"

#include <cstdio>

#include "console/messages.h"

namespace orvalis {

namespace {

const char* message_for(Result code) {
  switch (code) {
    case kFileNotFound:
      return text::kFileNotFound;
    case kNotSupported:
      return text::kNotSupported;
    case kBadArgument:
      return text::kBadArgument;
    case kNoMemory:
      return text::kNoMemory;
    case kReadFailed:
      return text::kReadFailed;
    case kWriteFailed:
      return text::kWriteFailed;
    default:
      return text::kUnknownCode;
  }
}

}  // namespace

Result errormes(Result code, const char* tag) {
  if (code >= -1) return code;
  std::fputs(text::kErrorPrefix, stdout);
  // Codes from -2 to -199 need no tag; of these only kInvalidDrive adds a text to the prefix.
  if (code > -200) {
    if (code == kInvalidDrive) std::fputs(text::kDriveInvalid, stdout);
    return kReported;
  }
  // Recurses once only, since the second call has a tag.
  if (tag == nullptr) return errormes(kBadArgument, "errormes");
  std::printf(message_for(code), tag);
  return kReported;
}

}  // namespace orvalis
