// The VCDIFF encoder: its address cache, and its patches as Debian's xdelta3
// decodes them: the target byte for byte, each window's checksum, and the
// instructions xdelta3 reads from the codes. With the command-line tool's
// tests (xdelta3 is Linux's): not in the Windows unit tests.
#ifdef ORVALIS_CLI_BIN
#include "inject/vcdiff.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace orvalis {
namespace {

using inject::AddressCache;
using inject::Replacement;
using testing::Bytes;
using testing::TempDir;

// Each case: addresses encoded in turn from a fresh cache (with their
// `here`), and the mode and value each must take.
TEST(Vcdiff, AddressCacheTakesTheShortestMode) {
  struct Step {
    uint32_t address, here;
    uint8_t mode;
    uint32_t value;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"address 0 is in the same cache, which starts at zeros", {{0, 100, 6, 0}}},
      {"no slot nearer than the address itself: self", {{1000, 5000, 0, 1000}}},
      {"close behind here: here", {{4000, 4100, 1, 100}}},
      {"just past the last address: near slot 0", {{1000, 5000, 0, 1000}, {1010, 9000, 2, 10}}},
      {"the near slots fill in turn",
       {{5000, 90000, 0, 5000},
        {6000, 90000, 2, 1000},
        {7000, 90000, 3, 1000},
        {8000, 90000, 4, 1000},
        {8100, 90000, 5, 100}}},
      {"the fifth address takes slot 0 again",
       {{50000, 200000, 0, 50000},
        {60000, 200000, 2, 10000},
        {70000, 200000, 3, 10000},
        {80000, 200000, 4, 10000},
        {90000, 90010, 1, 10},
        {90005, 200000, 2, 5}}},
      {"an address met before: same, block by address / 256 % 3",
       {{1000, 5000, 0, 1000}, {1000, 5000, 6, 1000 % 768}}},
      {"same in the third block", {{1300, 5000, 0, 1300}, {1300, 9000, 8, 1300 % 768 - 512}}},
  };
  for (const Case& c : cases) {
    AddressCache cache;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      const AddressCache::Encoded e = cache.encode(s.address, s.here);
      EXPECT_EQ(int(e.mode), int(s.mode)) << c.what << ", step " << i;
      EXPECT_EQ(e.value, s.value) << c.what << ", step " << i;
    }
  }
}

TEST(Vcdiff, VarintsAreBigEndianBase128) {
  const struct {
    uint64_t n;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x00}},
      {123456789, {0xBA, 0xEF, 0x9A, 0x15}},  // the format's own example
      {uint64_t(1) << 35, {0x81, 0x80, 0x80, 0x80, 0x80, 0x00}},
  };
  for (const auto& c : cases) {
    Bytes out;
    inject::put_varint(c.n, out);
    EXPECT_EQ(out, c.bytes) << c.n;
  }
}

Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (uint8_t& x : b) x = uint8_t(rng());
  return b;
}

struct Patched {
  Bytes source, target, patch;
};

// The target made of `source` and the replacements, and its patch in
// windows of `window` bytes.
Patched make_patch(Bytes source, const std::vector<Replacement>& replacements, uint32_t window) {
  Patched p{std::move(source), {}, {}};
  p.target = p.source;
  for (const Replacement& r : replacements)
    std::copy(r.bytes, r.bytes + r.length, p.target.begin() + long(r.offset));
  inject::vcdiff_header("orvalis test", p.patch);
  for (const inject::VcdiffWindow& w : inject::vcdiff_windows(p.target.size(), window)) {
    const uint32_t adler = uint32_t(adler32(1, p.target.data() + w.start, w.length));
    inject::vcdiff_window(w, replacements.data(), replacements.size(), adler, p.patch);
  }
  return p;
}

void write_bytes(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

// xdelta3 -d of the patch over `source`: its status, and what it wrote.
testing::RunResult apply(const TempDir& t, const Bytes& source, const Bytes& patch, Bytes& out) {
  write_bytes(t.file("source"), source);
  write_bytes(t.file("patch"), patch);
  std::remove(t.file("out").c_str());
  const testing::RunResult r = testing::run(
      {"xdelta3", "-d", "-f", "-s", t.file("source"), t.file("patch"), t.file("out")}, "", "/");
  out = testing::file_exists(t.file("out")) ? testing::read_file(t.file("out")) : Bytes{};
  return r;
}

// Windows of every kind, as xdelta3 decodes them: the target byte for byte.
TEST(Vcdiff, XdeltaDecodesEveryKindOfWindow) {
  const Bytes source = random_bytes(20000, 1);
  const Bytes news = random_bytes(20000, 2);
  const auto at = [&news](uint64_t offset, uint64_t length, size_t from = 0) {
    return Replacement{offset, news.data() + from, length};
  };
  struct Case {
    const char* what;
    std::vector<Replacement> replacements;
    uint32_t window = 4096;
  };
  const Case cases[] = {
      {"nothing replaced: copies only", {}},
      {"the first byte and the last", {at(0, 1), at(19999, 1, 7)}},
      {"across a window's end", {at(4090, 20)}},
      {"a whole window, which copies nothing", {at(8192, 4096)}},
      {"every byte", {at(0, 20000)}},
      {"copies of 1 to 6 bytes between additions (pair codes)",
       {at(100, 2), at(103, 1, 5), at(106, 3, 9), at(112, 4, 20), at(120, 1, 30), at(125, 2, 40),
        at(131, 4, 50), at(136, 1, 60)}},
      {"additions of 17 and 18 bytes (size in the code, and after it)",
       {at(300, 17), at(400, 18, 100)}},
      {"touching replacements: one addition", {at(500, 10), at(510, 10, 77), at(520, 3, 200)}},
      {"many copies: the near slots wrap",
       {at(10, 1), at(30, 1), at(50, 1), at(70, 1), at(90, 1), at(110, 1), at(130, 1), at(150, 1)}},
      {"one window of all 20000 bytes", {at(5000, 100)}, 1u << 23},
      {"windows of 7 bytes", {at(3, 9), at(60, 1)}, 7},
  };
  TempDir t;
  for (const Case& c : cases) {
    const Patched p = make_patch(source, c.replacements, c.window);
    Bytes out;
    const testing::RunResult r = apply(t, p.source, p.patch, out);
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_TRUE(out == p.target) << c.what;
  }
}

// The window's checksum is of the target: a source with other bytes where
// the patch copies is refused, and so is one too short; one that differs
// only where the patch adds gives the same target.
TEST(Vcdiff, XdeltaRefusesASourceThatGivesAnotherTarget) {
  const Bytes source = random_bytes(20000, 3), news = random_bytes(100, 4);
  const Patched p = make_patch(source, {{5000, news.data(), 100}}, 4096);
  TempDir t;
  Bytes out;
  ASSERT_EQ(apply(t, source, p.patch, out).status, 0);
  ASSERT_TRUE(out == p.target);

  Bytes other = source;
  other[12345] ^= 1;
  testing::RunResult r = apply(t, other, p.patch, out);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("checksum mismatch"), std::string::npos) << r.err;

  r = apply(t, Bytes(source.begin(), source.begin() + 15000), p.patch, out);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("source file too short"), std::string::npos) << r.err;

  other = source;
  other[5050] ^= 0xFF;  // replaced by the patch
  ASSERT_EQ(apply(t, other, p.patch, out).status, 0);
  EXPECT_TRUE(out == p.target);
}

// One instruction as xdelta3 printdelta lists it: "ADD 3", "CPY 4 S@3".
std::vector<std::string> listed_instructions(const std::string& listing) {
  std::vector<std::string> found;
  std::istringstream lines(listing);
  std::string line;
  bool in_table = false;
  while (std::getline(lines, line)) {
    if (line.find("Offset Code Type1") != std::string::npos) {
      in_table = true;
      continue;
    }
    std::istringstream words(line);
    std::string offset, code, type;
    if (!in_table || !(words >> offset >> code)) {
      in_table = false;
      continue;
    }
    std::string item;
    while (words >> type) {
      std::string size, address;
      words >> size;
      item = type.substr(0, 3) + " " + size;
      if (type.rfind("CPY", 0) == 0 && words >> address) item += " " + address;
      found.push_back(item);
    }
    found.push_back("|");  // the end of one code
  }
  return found;
}

// The codes say what the window is made of, read by xdelta3's own listing:
// a copy of 4 bytes and an addition of 1 share a code, as do an addition of
// 1 to 4 bytes and a copy of 4 to 6; other sizes go after their code where
// the table has none for them (a copy of 3, an addition of 18).
TEST(Vcdiff, XdeltaReadsTheInstructionsMeant) {
  const Bytes source = random_bytes(2000, 5), news = random_bytes(100, 6);
  const auto at = [&news](uint64_t offset, uint64_t length) {
    return Replacement{offset, news.data(), length};
  };
  const Patched p = make_patch(
      source, {at(4, 1), at(8, 3), at(15, 2), at(23, 4), at(32, 1), at(109, 17), at(139, 18)},
      2000);
  TempDir t;
  write_bytes(t.file("patch"), p.patch);
  const testing::RunResult r = testing::run({"xdelta3", "printdelta", t.file("patch")}, "", "/");
  ASSERT_EQ(r.status, 0) << r.err;
  // clang-format off
  const std::vector<std::string> expected = {
      "CPY 4 S@0", "ADD 1", "|",
      "CPY 3 S@5", "|",
      "ADD 3", "CPY 4 S@11", "|",
      "ADD 2", "CPY 6 S@17", "|",
      "ADD 4", "CPY 5 S@27", "|",
      "ADD 1", "|",
      "CPY 76 S@33", "|",
      "ADD 17", "|",
      "CPY 13 S@126", "|",
      "ADD 18", "|",
      "CPY 1843 S@157", "|",
  };
  // clang-format on
  EXPECT_EQ(listed_instructions(r.out), expected) << r.out;
}

TEST(Vcdiff, WindowsCoverTheTarget) {
  EXPECT_TRUE(inject::vcdiff_windows(0).empty());
  const std::vector<inject::VcdiffWindow> w = inject::vcdiff_windows(20000, 8192);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].start, 0u);
  EXPECT_EQ(w[1].start, 8192u);
  EXPECT_EQ(w[2].start, 16384u);
  EXPECT_EQ(w[2].length, 20000u - 16384u);
}

}  // namespace
}  // namespace orvalis
#endif
