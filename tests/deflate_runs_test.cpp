// Stored streams and streams of literals and runs, read back by zlib's own
// inflater.
#include "image/deflate_runs.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "extract/picture_sets.h"
#include "image/encode.h"
#include "tests/support/recording_sink.h"
#include "tests/support/sample_drive.h"
#include "tests/support/test_support.h"
#include "tools/builder/art.h"
#include "tools/builder/sample.h"

namespace orvalis {
namespace {

using testing::Bytes;

Bytes inflated(const Bytes& stream, size_t expected) {
  Bytes out(expected + 1);
  uLongf length = uLongf(out.size());
  if (uncompress(out.data(), &length, stream.data(), uLong(stream.size())) != Z_OK) return {};
  out.resize(length);
  return out;
}

// The runs stream of the data, in a buffer of the room it may use.
Bytes runs_stream(const Bytes& data, Isa most = kWidestIsa) {
  Bytes out(stored_stream_bytes(data.size()) + 8);
  out.resize(write_runs_stream(data.data(), data.size(), out.data(), most));
  return out;
}

struct Case {
  const char* what;
  Bytes data;
};

std::vector<Case> cases() {
  std::vector<Case> c = {{"empty", {}}, {"one byte", {7}}, {"one value", Bytes(1000, 0x55)}};
  // Noise of every byte value, and noise of 32 values (as 15-bit colour
  // gives), over more than one stored block.
  Bytes noise(150000), coarse(150000);
  uint32_t x = 12345;
  for (size_t i = 0; i < noise.size(); ++i) {
    x = x * 1103515245u + 12345u;
    noise[i] = uint8_t(x >> 24);
    coarse[i] = uint8_t(x >> 16) & 0xF8;
  }
  c.push_back({"noise", noise});
  c.push_back({"coarse noise", coarse});
  // Counts that grow as the Fibonacci numbers make a Huffman tree as deep as
  // there are values: deeper than deflate's 15 bits. The values take turns,
  // so that they are literals, until only the commonest is left.
  uint64_t left[25];
  uint64_t a = 1, b = 1;
  for (uint64_t& l : left) {
    l = a;
    const uint64_t next = a + b;
    a = b;
    b = next;
  }
  Bytes deep;
  for (bool more = true; more;) {
    more = false;
    for (int v = 0; v < 25; ++v)
      if (left[v] != 0) {
        deep.push_back(uint8_t(v));
        more = --left[v] != 0 || more;
      }
  }
  c.push_back({"deep tree", deep});
  // Runs about the shortest (3) and the longest (258) a match can be, apart
  // and next to each other, and at the very end.
  Bytes runs;
  for (const size_t length : {1, 2, 3, 4, 257, 258, 259, 516, 517, 1000}) {
    runs.push_back(uint8_t(length));
    runs.insert(runs.end(), length, uint8_t(length + 1));
  }
  c.push_back({"runs", runs});
  // Runs of every length up to 300 among noise, as filtered rows look.
  Bytes mixed;
  for (size_t length = 0; length <= 300; ++length) {
    const auto from = noise.begin() + long(37 * length);
    mixed.insert(mixed.end(), from, from + long(2 * length % 37));
    mixed.insert(mixed.end(), length, uint8_t(length));
  }
  c.push_back({"runs among noise", mixed});
  c.push_back({"ends in a run", Bytes(7, 1)});
  // Short, in fixed codes, with bytes of 8 bits and of 9.
  c.push_back({"fixed codes", {0, 115, 0, 0, 0, 41, 0, 0, 0, 0, 0, 0, 0, 194, 0, 0, 0, 0, 141, 0}});
  // The same among runs of many lengths.
  Bytes deep_runs = deep;
  for (size_t length = 3; length <= 258; length += 5) {
    deep_runs.push_back(uint8_t(length));
    deep_runs.insert(deep_runs.end(), length, uint8_t(length + 1));
  }
  c.push_back({"deep tree and runs", deep_runs});

  return c;
}

// Under every instruction set the processor offers, the same bytes: the
// portable search and sums, by SSE2, by AVX2. Each case's data is a vector of
// exactly its size, so that a read past it is caught under the sanitizers.
TEST(DeflateRuns, StreamsInflateToTheirData) {
  for (const Case& c : cases()) {
    Bytes stored(stored_stream_bytes(c.data.size()));
    EXPECT_EQ(write_stored_stream(c.data.data(), c.data.size(), stored.data(), Isa::kPortable),
              stored.size())
        << c.what;
    EXPECT_EQ(inflated(stored, c.data.size()), c.data) << c.what << " stored";
    const Bytes runs = runs_stream(c.data, Isa::kPortable);
    EXPECT_LE(runs.size(), stored.size()) << c.what;
    EXPECT_EQ(inflated(runs, c.data.size()), c.data) << c.what << " runs";
    for (const Isa most : kEveryIsa) {
      if (!isa_available(most)) continue;
      Bytes stored_by(stored.size());
      write_stored_stream(c.data.data(), c.data.size(), stored_by.data(), most);
      EXPECT_EQ(stored_by, stored) << c.what << " under " << int(most);
      EXPECT_EQ(runs_stream(c.data, most), runs) << c.what << " under " << int(most);
    }
  }
}

TEST(DeflateRuns, SizesOfTheStreams) {
  // Header 2, Adler-32 4, 5 bytes a stored block of up to 65535.
  EXPECT_EQ(stored_stream_bytes(0), 11u);
  EXPECT_EQ(stored_stream_bytes(65535), 65535u + 11u);
  EXPECT_EQ(stored_stream_bytes(65536), 65536u + 16u);
  const std::vector<Case> all = cases();
  // Noise of every value is stored.
  EXPECT_EQ(runs_stream(all[3].data).size(), stored_stream_bytes(all[3].data.size()));
  // 32 values out of 256, evenly: 5 bits a byte, but for the few that share
  // a code's length with end-of-block, 6; and the code's own head.
  const Bytes& coarse = all[4].data;
  const size_t coarse_bytes = runs_stream(coarse).size();
  EXPECT_LT(coarse_bytes, coarse.size() * 5 / 8 + coarse.size() / 256 + 200);
  EXPECT_GT(coarse_bytes, coarse.size() * 5 / 8);
  // 1000 bytes of one value: a literal and runs of 258, 258, 258 and 225,
  // in fixed codes: 3 + 8 + 3 * (8 + 5) + (8 + 5 + 5) + 7 bits.
  EXPECT_EQ(runs_stream(Bytes(1000, 0x55)).size(), 2u + 10u + 4u);
  // Nothing at all: an empty fixed block.
  EXPECT_EQ(runs_stream({}).size(), 2u + 2u + 4u);
}

// The IDAT of a PNG file as encode_png writes it: one chunk.
Bytes idat_of(const std::vector<uint8_t>& png) {
  for (size_t at = 8; at + 12 <= png.size();) {
    const size_t length =
        size_t(png[at]) << 24 | size_t(png[at + 1]) << 16 | size_t(png[at + 2]) << 8 | png[at + 3];
    if (std::string(png.begin() + long(at + 4), png.begin() + long(at + 8)) == "IDAT")
      return Bytes(png.begin() + long(at + 8), png.begin() + long(at + 8 + length));
    at += 12 + length;
  }
  return {};
}

// Every picture of the sample and of the random-pixel sample, whose small
// pictures are noise that the fixed code and a code of its own both do
// worse on than stored blocks, is written in the smallest of the three
// forms: the choice, made without building every code, is the one that
// building them all would make.
TEST(DeflateRuns, EachPictureTakesTheSmallestOfTheThreeForms) {
  builder::set_random_pixels(1);
  builder::ArchiveBuilder random;
  builder::build_sample(random);
  builder::set_random_pixels(0);
  const Bytes random_bytes = random.bytes();
  size_t forms[3] = {};  // pictures by the form they take
  for (const Bytes* data : {&testing::sample_archive_bytes(), &random_bytes}) {
    MemoryArchive archive(data->data(), data->size());
    Directory dir;
    read_dirtable(archive, dir.data(), kDirectoryEntries);
    for (const PictureSet& set : picture_sets()) {
      testing::RecordingSink sink;
      Extraction x{archive, sink};
      ASSERT_EQ(run_set(x, dir, set), kOk) << set.name;
      for (const testing::RecordedPicture& r : sink.pictures) {
        SCOPED_TRACE(r.name);
        const Picture p{r.name.c_str(), r.palette.data(), r.pixels.data(), r.width,
                        r.height,       r.depth,          r.origin};
        std::vector<uint8_t> png;
        ASSERT_EQ(encode_png(p, false, png, 3), kOk);
        const Bytes stream = idat_of(png);
        const size_t rows = size_t(r.height) * (1 + (size_t(r.width) * r.depth + 7) / 8);
        const Bytes filtered = inflated(stream, rows);
        ASSERT_EQ(filtered.size(), rows);
        const RunsStreamSizes sizes = runs_stream_sizes(filtered.data(), filtered.size());
        // The block's type: bits 1 and 2 of its first byte, after the header.
        const int type = stream[2] >> 1 & 3;
        ASSERT_LE(type, 2);
        const size_t of_type[3] = {sizes.stored, sizes.fixed, sizes.own};
        EXPECT_EQ(stream.size(), of_type[type]) << type;
        EXPECT_EQ(stream.size(), std::min({sizes.stored, sizes.fixed, sizes.own}));
        ++forms[type];
      }
    }
  }
  // Both choices are made: the noise goes to stored blocks, the sample to
  // codes of its own.
  EXPECT_GT(forms[0], 0u);
  EXPECT_GT(forms[2], 0u);
}

}  // namespace
}  // namespace orvalis
