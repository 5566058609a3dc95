// The extractors name each picture by a stem that the front ends make a file
// name of (adding ".BMP" or ".PNG"); the gallery and inject find a file's set
// by the set's name pattern. Every name every set gives on the sample, and
// on the sample with random pixels, is such a stem, matched by its own set's
// pattern, and names one picture of the set only.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "extract/archive.h"
#include "extract/picture_sets.h"
#include "tests/support/sample_drive.h"
#include "tools/builder/art.h"
#include "tools/builder/sample.h"

namespace orvalis {
namespace {

class NameSink : public PictureSink {
 public:
  Result write(const Picture& p) override {
    names.push_back(p.name != nullptr ? p.name : "(null)");
    return kOk;
  }
  std::vector<std::string> names;
};

TEST(PictureNames, EveryNameOnTheSampleIsAStemOfItsSetsPattern) {
  builder::set_random_pixels(1);
  builder::ArchiveBuilder random;
  builder::build_sample(random);
  builder::set_random_pixels(0);
  const testing::Bytes random_bytes = random.bytes();
  for (const testing::Bytes* data : {&testing::sample_archive_bytes(), &random_bytes}) {
    SCOPED_TRACE(data == &random_bytes ? "random pixels" : "sample");
    MemoryArchive archive(data->data(), data->size());
    Directory dir;
    read_dirtable(archive, dir.data(), kDirectoryEntries);
    for (const PictureSet& set : picture_sets()) {
      SCOPED_TRACE(set.name);
      NameSink sink;
      Extraction x{archive, sink};
      ASSERT_EQ(run_set(x, dir, set), kOk);
      ASSERT_FALSE(sink.names.empty());
      const std::regex pattern(set.name_pattern);
      std::set<std::string> seen;
      for (const std::string& name : sink.names) {
        EXPECT_TRUE(std::regex_match(name, pattern)) << name;
        EXPECT_TRUE(seen.insert(name).second) << name << " names two pictures";
      }
      // No other set's pattern takes them: a file's name says its set.
      for (const PictureSet& other : picture_sets()) {
        if (&other == &set) continue;
        const std::regex theirs(other.name_pattern);
        for (const std::string& name : sink.names)
          EXPECT_FALSE(std::regex_match(name, theirs)) << name << " is also " << other.name;
      }
    }
  }
}

}  // namespace
}  // namespace orvalis
