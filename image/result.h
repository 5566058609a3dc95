#pragma once
#include <cstdint>

namespace orvalis {

// Every operation answers one of these. 0 is success, -1 a failure that has
// already been noted (image/failure.h) or said; the rest are named failures,
// which each front end words in its own way. The hundreds digit groups them:
// -1xx the drive (the dialogue's own: console/errormes.h), -2xx a file, -5xx
// arguments and memory, -6xx reading and writing.
using Result = int32_t;

constexpr Result kOk = 0;
constexpr Result kReported = -1;
constexpr Result kFileNotFound = -201;
constexpr Result kNotSupported = -202;
constexpr Result kBadArgument = -501;
constexpr Result kNoMemory = -503;
constexpr Result kReadFailed = -601;
constexpr Result kWriteFailed = -602;

}  // namespace orvalis
