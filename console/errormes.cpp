#include "console/errormes.h"

#include <cstdio>

#include "console/messages.h"

namespace orvalis {

namespace {

Reporter current_reporter = console_reporter;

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

void set_reporter(Reporter reporter) {
  current_reporter = reporter != nullptr ? reporter : console_reporter;
}

void console_reporter(Result code, const char* tag) {
  std::fputs(text::kErrorPrefix, stdout);
  if (code > -200) {
    if (code == kInvalidDrive) std::fputs(text::kDriveInvalid, stdout);
    return;
  }
  if (tag != nullptr) std::printf(message_for(code), tag);
}

Result errormes(Result code, const char* tag) {
  if (code >= -1) return code;
  current_reporter(code, code > -200 ? nullptr : tag);
  if (code > -200) return kReported;
  if (tag == nullptr) return errormes(kBadArgument, "errormes");
  return kReported;
}

}  // namespace orvalis
