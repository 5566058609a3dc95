#pragma once
// How orvalis ends.

namespace orvalis::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;    // extraction failed, or some of it
constexpr int kExitUnusable = 2;  // a usage error or a source that is not the archive

}  // namespace orvalis::cli
