// NEW's check of the bytes outside the replaced spans: every byte that
// differs from the source is found, the first of them named, by its offset in
// the file that holds DATA.0. Not in the Windows build, which has no inject.
#ifdef ORVALIS_CLI_BIN
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "inject/new_file.h"
#include "tests/support/test_support.h"

namespace orvalis {
namespace {

using inject::Extent;
using inject::NewFile;
using inject::Patch;
using inject::Span;

// A folder on tmpfs, where NEW is read back with reads rather than mapped;
// empty where the system has none.
std::string tmpfs_folder() {
  char name[] = "/dev/shm/orvalis-test.XXXXXX";
  return ::mkdtemp(name) != nullptr ? name : "";
}

// DATA.0 lies in two extents of a bigger file, as in a disc image: 3000
// bytes at 1000, 600000 at 8192. The spans replaced: 100 at 50, 200 at 2900
// (across the extents' seam), 3000 at 400000.
const std::vector<Extent> kExtents = {{1000, 3000}, {8192, 600000}};
const std::vector<Span> kSpans = {{50, 100}, {2900, 200}, {400000, 3000}};

// NEW made from `source` in `folder`, the spans and the DATA.0 bytes at
// `strays` written 0xA5.
void make_new(NewFile& out, const std::string& source, const std::string& folder,
              const std::vector<uint64_t>& strays) {
  static const std::vector<uint8_t> ones(4000, 0xA5);
  std::string why;
  ASSERT_TRUE(out.create(source, folder + "/NEW", why)) << why;
  std::vector<Patch> patches;
  for (const Span& s : kSpans) patches.push_back({s.offset, ones.data(), uint32_t(s.length)});
  for (uint64_t at : strays) patches.push_back({at, ones.data(), 1});
  ASSERT_TRUE(out.apply(kExtents, patches, why)) << why;
}

struct Case {
  const char* what;
  std::vector<uint64_t> strays;  // DATA.0 offsets written outside the spans
  std::string differs;           // the file offset named; "" when the check passes
};

TEST(NewFile, EveryByteOutsideTheSpansIsHeldAgainstTheSource) {
  const std::vector<Case> cases = {
      {"nothing else written", {}, ""},
      {"a byte in the second extent", {5000}, "10192"},
      {"the first of two named", {500000, 20}, "1020"},
      {"a byte just before a span", {399999}, "405191"},
      {"a byte just after the span across the seam", {3100}, "8292"},
      {"the last byte", {602999}, "608191"},
  };
  // On ext4 (the system's temporary folder, as a rule) NEW is read back
  // through a mapping; on tmpfs with reads.
  std::vector<std::string> places = {""};
  const std::string shm = tmpfs_folder();
  if (!shm.empty()) places.push_back(shm);
  testing::TempDir dir;
  std::vector<uint8_t> source(1000 + 8192 + 600000 + 500);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 13 + i / 251);
  std::ofstream(dir.file("SOURCE"), std::ios::binary)
      .write(reinterpret_cast<const char*>(source.data()), std::streamsize(source.size()));
  for (const std::string& place : places)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (place.empty() ? "" : " on tmpfs"));
      NewFile out(nullptr);
      ASSERT_NO_FATAL_FAILURE(
          make_new(out, dir.file("SOURCE"), place.empty() ? dir.path() : place, c.strays));
      std::string why;
      why.clear();
      const bool same = out.same_outside(kExtents, kSpans, why);
      EXPECT_EQ(same, c.differs.empty());
      EXPECT_EQ(why, c.differs.empty() ? ""
                                       : "byte " + c.differs + " differs from " +
                                             dir.file("SOURCE") + " outside the pictures replaced");
    }
  if (!shm.empty()) std::filesystem::remove_all(shm);
}

// Where the copy passed through the tool, it kept a digest of each block of
// the source: a block with no replaced byte is held against its digest and
// its source bytes are not read again; a block holding some is read. So a
// source byte changed after the copy counts only in a block the spans reach,
// and a block unlike its digest whose source now reads as NEW has it is
// still refused.
struct ChangedLater {
  const char* what;
  uint64_t source_at;  // file offset of the source byte set to 0xA5 after the copy
  std::vector<uint64_t> strays;
  const char* why;  // "" when the check passes
};

TEST(NewFile, BlocksWithNoReplacedByteAreHeldAgainstTheCopysDigests) {
  // DATA.0's byte 294808 is the file's 300000, in the block from 299008.
  const std::vector<ChangedLater> cases = {
      {"far from the spans: the copy's digest answers", 300000, {}, ""},
      {"in a block a span reaches: read again", 405000, {}, "byte 405000 differs"},
      {"a stray write there, the source now alike", 300000, {294808}, "changed"},
  };
  std::vector<std::string> places = {""};
  const std::string shm = tmpfs_folder();
  if (!shm.empty()) places.push_back(shm);
  testing::TempDir dir;
  for (const std::string& place : places)
    for (const ChangedLater& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (place.empty() ? "" : " on tmpfs"));
      std::vector<uint8_t> source(1000 + 8192 + 600000 + 500);
      for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 13 + i / 251);
      const auto write_source = [&] {
        std::ofstream(dir.file("SOURCE"), std::ios::binary)
            .write(reinterpret_cast<const char*>(source.data()), std::streamsize(source.size()));
      };
      write_source();
      NewFile out(nullptr);
      ASSERT_NO_FATAL_FAILURE(
          make_new(out, dir.file("SOURCE"), place.empty() ? dir.path() : place, c.strays));
      std::string why;
      source[c.source_at] = 0xA5;
      write_source();
      why.clear();
      EXPECT_EQ(out.same_outside(kExtents, kSpans, why), *c.why == '\0');
      if (c.why == std::string("changed")) {
        EXPECT_EQ(why, dir.file("SOURCE") +
                           " changed while the new file was made (the 4096 bytes from byte "
                           "299008 on)");
      } else if (*c.why != '\0') {
        EXPECT_EQ(why, std::string(c.why) + " from " + dir.file("SOURCE") +
                           " outside the pictures replaced");
      }
    }
  if (!shm.empty()) std::filesystem::remove_all(shm);
}

// A source cut short while NEW is made (copied over again, say) is an error
// of the check, not the end of the run: it was mapped, and reading the pages
// past its new end killed the tool with SIGBUS.
TEST(NewFile, ASourceCutShortMeanwhileFailsTheCheck) {
  std::vector<std::string> places = {""};
  const std::string shm = tmpfs_folder();
  if (!shm.empty()) places.push_back(shm);
  testing::TempDir dir;
  const std::vector<Extent> extents = {{0, 300000}};
  const std::vector<Span> spans = {{100, 50}};
  const std::vector<uint8_t> ones(50, 0xA5);
  for (const std::string& place : places) {
    SCOPED_TRACE(place.empty() ? "beside the source" : "on tmpfs");
    std::vector<uint8_t> source(300000);
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7);
    std::ofstream(dir.file("SOURCE"), std::ios::binary)
        .write(reinterpret_cast<const char*>(source.data()), std::streamsize(source.size()));
    NewFile out(nullptr);
    std::string why;
    ASSERT_TRUE(out.create(dir.file("SOURCE"), (place.empty() ? dir.path() : place) + "/NEW", why))
        << why;
    ASSERT_TRUE(out.apply(extents, {{100, ones.data(), 50}}, why)) << why;
    std::filesystem::resize_file(dir.file("SOURCE"), 1000);
    EXPECT_FALSE(out.same_outside(kExtents, kSpans, why));
    EXPECT_EQ(why,
              "cannot read " + dir.file("SOURCE") + ": it is shorter than it was, or unreadable");
  }
  if (!shm.empty()) std::filesystem::remove_all(shm);
}

}  // namespace
}  // namespace orvalis
#endif
