#pragma once
// The sample archive in memory, and as a drive folder holding DATA.0,
// written once per test process for the runs of the real tools.
#include <memory>

#include "tests/support/test_support.h"
#include "tools/builder/sample.h"

namespace orvalis::testing {

// The sample archive's bytes.
inline const Bytes& sample_archive_bytes() {
  static const Bytes bytes = [] {
    builder::ArchiveBuilder archive;
    builder::build_sample(archive);
    return archive.bytes();
  }();
  return bytes;
}

inline const TempDir& sample_drive() {
  static const std::unique_ptr<TempDir> drive = [] {
    auto d = std::make_unique<TempDir>();
    builder::ArchiveBuilder archive;
    builder::build_sample(archive);
    archive.write(d->file("DATA.0"));
    return d;
  }();
  return *drive;
}

}  // namespace orvalis::testing
