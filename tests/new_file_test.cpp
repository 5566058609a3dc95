// NEW's check of the bytes outside the replaced spans: a byte that differs
// from the source is found whether the extractors' streams read it (and held
// it against the source as they read it) or the check reads it itself, and
// the first such byte is named.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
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
  std::vector<Span> read;        // DATA.0 read through the streams
  bool kept = false;             // the stream is not let go before the check
  std::string differs;           // the file offset named; "" when the check passes
};

TEST(NewFile, EveryByteOutsideTheSpansIsHeldAgainstTheSource) {
  // DATA.0 lies in two extents of a bigger file, as in a disc image: 3000
  // bytes at 1000, 600000 at 8192. The spans replaced: 100 at 50, 200 at 2900
  // (across the extents' seam), 3000 at 400000.
  const std::vector<Extent> extents = {{1000, 3000}, {8192, 600000}};
  const std::vector<Span> spans = {{50, 100}, {2900, 200}, {400000, 3000}};
  const std::vector<Case> cases = {
      {"nothing else written, all read", {}, {{0, 603000}}, false, ""},
      {"nothing else written, nothing read", {}, {}, false, ""},
      {"a byte the streams read", {5000}, {{4000, 2000}}, false, "10192"},
      {"a byte no stream read", {5000}, {{0, 4000}}, false, "10192"},
      {"a byte read by a stream still open", {5000}, {{4000, 2000}}, true, "10192"},
      {"one read before one unread", {20, 500000}, {{0, 100}}, false, "1020"},
      {"one unread before one read", {20, 500000}, {{499000, 2000}}, false, "1020"},
      {"a byte read beside a span", {399999}, {{399000, 5000}}, false, "405191"},
      {"a byte past the spans of a read", {2000}, {{40, 5000}}, false, "3000"},
  };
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
      out.check_reads(extents, spans);
      std::unique_ptr<Archive> data = out.data(extents);
      for (const Span& r : c.read) {
        std::vector<uint8_t> bytes(r.length);
        ASSERT_EQ(data->read_at(r.offset, bytes.data(), bytes.size()), bytes.size());
      }
      if (!c.kept) data.reset();
      why.clear();
      const bool same = out.same_outside(extents, spans, why);
      EXPECT_EQ(same, c.differs.empty());
      EXPECT_EQ(why, c.differs.empty() ? ""
                                       : "byte " + c.differs + " differs from " +
                                             dir.file("SOURCE") + " outside the pictures replaced");
    }
  if (!shm.empty()) std::filesystem::remove_all(shm);
}

}  // namespace
}  // namespace orvalis
