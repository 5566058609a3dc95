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

struct Case {
  const char* what;
  std::vector<uint64_t> strays;  // DATA.0 offsets written outside the spans
  std::string differs;           // the file offset named; "" when the check passes
};

TEST(NewFile, EveryByteOutsideTheSpansIsHeldAgainstTheSource) {
  // DATA.0 lies in two extents of a bigger file, as in a disc image: 3000
  // bytes at 1000, 600000 at 8192. The spans replaced: 100 at 50, 200 at 2900
  // (across the extents' seam), 3000 at 400000.
  const std::vector<Extent> extents = {{1000, 3000}, {8192, 600000}};
  const std::vector<Span> spans = {{50, 100}, {2900, 200}, {400000, 3000}};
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
  const std::vector<uint8_t> ones(4000, 0xA5);
  for (const std::string& place : places)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (place.empty() ? "" : " on tmpfs"));
      NewFile out(nullptr);
      std::string why;
      ASSERT_TRUE(
          out.create(dir.file("SOURCE"), (place.empty() ? dir.path() : place) + "/NEW", why))
          << why;
      std::vector<Patch> patches;
      for (const Span& s : spans) patches.push_back({s.offset, ones.data(), uint32_t(s.length)});
      for (uint64_t at : c.strays) patches.push_back({at, ones.data(), 1});
      ASSERT_TRUE(out.apply(extents, patches, why)) << why;
      why.clear();
      const bool same = out.same_outside(extents, spans, why);
      EXPECT_EQ(same, c.differs.empty());
      EXPECT_EQ(why, c.differs.empty() ? ""
                                       : "byte " + c.differs + " differs from " +
                                             dir.file("SOURCE") + " outside the pictures replaced");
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
    EXPECT_FALSE(out.same_outside(extents, spans, why));
    EXPECT_EQ(why,
              "cannot read " + dir.file("SOURCE") + ": it is shorter than it was, or unreadable");
  }
  if (!shm.empty()) std::filesystem::remove_all(shm);
}

}  // namespace
}  // namespace orvalis
#endif
