#pragma once
// The dialogue's texts, stored as the Shift_JIS (code page 932) bytes the
// console prints; nothing is converted at run time. Each definition in
// messages.cpp has its text as Unicode in the comment above it.

namespace orvalis::text {

extern const char kTitle[];
extern const char kMaker[];
extern const char kAskDrive[];
extern const char kDrivePrompt[];
extern const char kOutputHere[];
extern const char kAskNumber[];
extern const char* const kMenuLines[8];
extern const char kMenuQuit[];
extern const char kAskPal0[];

extern const char kErrorPrefix[];
extern const char kDriveInvalid[];
extern const char kFileNotFound[];
extern const char kNotSupported[];
extern const char kBadArgument[];
extern const char kNoMemory[];
extern const char kReadFailed[];
extern const char kWriteFailed[];
extern const char kUnknownCode[];

}  // namespace orvalis::text
