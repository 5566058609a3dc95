// The inject engine in the test process, on pictures made in memory from
// what extract makes of the sample archive: edits planned, conflicts on
// shared bytes, refusals, and NEW written and read back by the extractors.
#ifdef ORVALIS_CLI_BIN
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "extract/picture_sets.h"
#include "image/bmp.h"
#include "image/raster.h"
#include "inject/inject.h"
#include "tests/support/sample_drive.h"
#include "tests/support/test_support.h"

namespace orvalis {
namespace {

using inject::Catalogue;
using inject::EditedFile;
using inject::KnownPicture;
using inject::Verdict;
using testing::Bytes;

// The source archive with bit 15 set in every colour word of the portraits'
// palette, so that a test can see it kept.
const Bytes& source_bytes() {
  static const Bytes bytes = [] {
    Bytes b = testing::sample_archive_bytes();
    MemoryArchive a(b.data(), b.size());
    Directory dir;
    read_dirtable(a, dir.data(), kDirectoryEntries);
    for (size_t i = 0; i < 256; ++i) b[dir[603] + 2 * i] |= 0x80;
    return b;
  }();
  return bytes;
}

struct Source {
  const Bytes& bytes = source_bytes();
  MemoryArchive archive{bytes.data(), bytes.size()};
  Directory dir{};
  Source() { read_dirtable(archive, dir.data(), kDirectoryEntries); }
  inject::SetRunner runner() const {
    return [this](Archive& a, const PictureSet& set, int step, PictureRange range,
                  PictureSink& sink, Failure& failure) {
      Extraction x{a, sink};
      x.range = range;
      const Result result = extract_step(x, dir, set.steps[step]);
      failure = x.failure;
      return result;
    };
  }
  Catalogue catalogue(const std::vector<const PictureSet*>& sets) {
    return inject::make_catalogue(archive, sets, runner(), nullptr);
  }
};

std::vector<const PictureSet*> all_sets() {
  std::vector<const PictureSet*> sets;
  for (const PictureSet* set = picture_sets_begin(); set != picture_sets_end(); ++set)
    sets.push_back(set);
  return sets;
}

size_t find(const Catalogue& c, const std::string& name) {
  for (size_t i = 0; i < c.pictures.size(); ++i)
    if (c.pictures[i].name == name) return i;
  ADD_FAILURE() << name << " not in the catalogue";
  return 0;
}

// The picture as the readers give back the file extract writes of it.
PictureFile as_file(const KnownPicture& k, bool true_colour = false) {
  PictureFile f;
  f.width = k.width;
  f.height = k.height;
  const size_t count = size_t(k.width) * size_t(k.height);
  const uint32_t stride = bmp_stride(k.width, k.depth);
  if (k.depth == 24 || true_colour) {
    std::vector<uint8_t> indices(count);
    if (k.depth != 24)
      unpack_indices(k.pixels.data(), stride, uint32_t(k.width), uint32_t(k.height), k.depth,
                     indices.data());
    for (size_t i = 0; i < count; ++i) {
      const size_t x = i % size_t(k.width), y = i / size_t(k.width);
      const uint8_t* bgr =
          k.depth == 24 ? &k.pixels[y * stride + 3 * x] : &k.palette[4 * size_t(indices[i])];
      f.pixels.insert(f.pixels.end(), {bgr[2], bgr[1], bgr[0], 255});
    }
    f.file_depth = 24;
    return f;
  }
  f.indexed = true;
  f.file_depth = k.depth;
  for (size_t i = 0; i < k.palette.size(); i += 4)
    f.palette.insert(f.palette.end(), {k.palette[i + 2], k.palette[i + 1], k.palette[i], 255});
  f.pixels.resize(count);
  unpack_indices(k.pixels.data(), stride, uint32_t(k.width), uint32_t(k.height), k.depth,
                 f.pixels.data());
  return f;
}

void set_rgb(PictureFile& f, size_t pixel, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* p = &f.pixels[4 * pixel];
  p[0] = r;
  p[1] = g;
  p[2] = b;
}

TEST(InjectPlan, UnchangedFilesCostNothingInEitherForm) {
  Source s;
  const Catalogue c = s.catalogue({find_set('1'), find_set('2'), find_set('3')});
  std::vector<EditedFile> files;
  for (const char* name : {"EV001.BMP", "FACE_007.BMP", "ITEM_03.BMP"}) {
    const KnownPicture& k = c.pictures[find(c, name)];
    files.push_back({name, find(c, name), as_file(k)});
    if (k.depth != 24) files.push_back({name, find(c, name), as_file(k, true)});
  }
  const inject::InjectPlan plan = inject::plan_injection(s.archive, c, files, {});
  for (size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(plan.outcomes[i].verdict, Verdict::kUnchanged)
        << files[i].path << " " << plan.outcomes[i].why;
  EXPECT_TRUE(plan.replaced.empty());
}

// Each refusal names what is wrong; nothing of the picture is planned.
TEST(InjectPlan, RefusalsSayWhy) {
  Source s;
  const Catalogue c = s.catalogue({find_set('2'), find_set('3')});
  const KnownPicture& face = c.pictures[find(c, "FACE_000.BMP")];
  const KnownPicture& item = c.pictures[find(c, "ITEM_01.BMP")];
  struct Case {
    const char* what;
    const KnownPicture& picture;
    PictureFile file;
    bool strict;
    std::string why;
  };
  std::vector<Case> cases;
  PictureFile small = as_file(face);
  small.width = 47;
  small.pixels.resize(47 * 48);
  cases.push_back({"another size", face, small, false, "is 47 x 48; the picture is 48 x 48"});
  PictureFile deep = as_file(item);
  deep.palette.resize(256 * 4, 0);
  deep.pixels[5] = 16;
  cases.push_back({"a depth that does not fit", item, deep, false,
                   "uses palette entry 16; the picture's palette has 16 colours"});
  // A colour no entry of the icon's palette has, even after rounding.
  uint8_t grey = 0;
  for (bool taken = true; taken; grey = uint8_t(grey + 8)) {
    taken = false;
    for (size_t e = 0; e < 16; ++e)
      taken |= item.palette[4 * e] == grey && item.palette[4 * e + 1] == grey &&
               item.palette[4 * e + 2] == grey;
  }
  const uint8_t odd = uint8_t(grey - 8 + 3);
  PictureFile foreign = as_file(item, true);
  set_rgb(foreign, 33, odd, odd, odd);
  const std::string g = std::to_string(odd);
  cases.push_back({"a colour the palette lacks", item, foreign, false,
                   "the colour " + g + " " + g + " " + g +
                       " of pixel (1, 1) is none of the picture's 16 palette colours"});
  PictureFile rounded = as_file(face);
  rounded.palette[4 * 9] |= 5;
  cases.push_back({"rounding under --strict", face, rounded, true,
                   "0 pixels and 1 palette entries cannot be stored exactly (--strict)"});
  for (const Case& k : cases) {
    const std::vector<EditedFile> files = {{"f", size_t(&k.picture - c.pictures.data()), k.file}};
    inject::InjectOptions options;
    options.strict = k.strict;
    const inject::InjectPlan plan = inject::plan_injection(s.archive, c, files, options);
    EXPECT_EQ(plan.outcomes[0].verdict, Verdict::kRefused) << k.what;
    EXPECT_EQ(plan.outcomes[0].why, k.why) << k.what;
    EXPECT_EQ(plan.refused, 1u);
    EXPECT_TRUE(plan.replaced.empty()) << k.what;
  }
}

// Pictures made from the same stored bytes: disagreeing edits are refused
// with the first disagreeing byte named; agreeing ones are written once.
TEST(InjectPlan, SharedBytesMustAgree) {
  Source s;
  const Catalogue c = s.catalogue({find_set('2'), find_set('6'), find_set('7')});
  struct Case {
    const char* what;
    const char *a, *b;
    // Edits of the two files: a palette entry changed (the same way when
    // they agree), a pixel stepped on by one; -1: none.
    int a_entry, a_pixel, b_entry, b_pixel;
    bool agree;
    std::string why_a;
  };
  const Case cases[] = {
      {"portraits share one palette", "FACE_001.BMP", "FACE_002.BMP", 5, -1, 5, 7, false,
       "disagrees with FACE_002.BMP about the stored bytes of its palette entry 5"},
      {"two portraits giving the palette the same", "FACE_001.BMP", "FACE_002.BMP", 5, 3, 5, 9,
       true, ""},
      {"only one of two portraits changing the palette", "FACE_001.BMP", "FACE_002.BMP", -1, 3, 5,
       -1, true, ""},
      {"field icons of group 2 share pixels", "FIELD_02_01_01.BMP", "FIELD_02_09_01.BMP", -1, 30,
       -1, 31, false,
       "disagrees with FIELD_02_09_01.BMP about the stored bytes of its pixel (6, 1)"},
      {"a sprite frame under two palette blocks", "KV10100_01_001.BMP", "KV10100_02_001.BMP", -1, 0,
       -1, 1, false,
       "disagrees with KV10100_02_001.BMP about the stored bytes of its pixel (0, 0)"},
  };
  for (const Case& k : cases) {
    const size_t a = find(c, k.a), b = find(c, k.b);
    PictureFile fa = as_file(c.pictures[a]), fb = as_file(c.pictures[b]);
    auto edit = [](PictureFile& f, int entry, int pixel, uint8_t change) {
      if (entry >= 0) f.palette[4 * size_t(entry)] ^= change;
      if (pixel >= 0) f.pixels[size_t(pixel)] = uint8_t((f.pixels[size_t(pixel)] + 1) % 16);
    };
    edit(fa, k.a_entry, k.a_pixel, 0x40);
    edit(fb, k.b_entry, k.b_pixel, k.agree ? 0x40 : 0x20);
    const std::vector<EditedFile> files = {{k.a, a, fa}, {k.b, b, fb}};
    const inject::InjectPlan plan = inject::plan_injection(s.archive, c, files, {});
    const Verdict want = k.agree ? Verdict::kChanged : Verdict::kRefused;
    EXPECT_EQ(plan.outcomes[0].verdict, want) << k.what;
    EXPECT_EQ(plan.outcomes[1].verdict, want) << k.what;
    EXPECT_EQ(plan.outcomes[0].why, k.why_a) << k.what;
    if (!k.agree) {
      EXPECT_NE(plan.outcomes[1].why.find(std::string("with ") + k.a), std::string::npos);
    }
  }
}

Bytes read_bytes(const std::string& path) {
  return testing::read_file(path);
}

// Every set: a few pictures changed in pixels and palette, NEW written and
// extracted again: the changed pictures are the edits after rounding, the
// others are as they were, and every byte outside the replaced spans is the
// source's. Bit 15 of the portraits' palette words survives.
TEST(InjectWrite, EveryChangedPictureComesBackFromNew) {
  Source s;
  const Catalogue c = s.catalogue(all_sets());
  testing::TempDir dir;
  {
    std::ofstream(dir.file("DATA.0"), std::ios::binary)
        .write(reinterpret_cast<const char*>(s.bytes.data()), std::streamsize(s.bytes.size()));
  }
  std::vector<EditedFile> files;
  for (const inject::CataloguedSet& set : c.sets) {
    ASSERT_EQ(set.result, kOk);
    for (size_t n : {set.first, set.first + set.count / 2, set.first + set.count - 1}) {
      const KnownPicture& k = c.pictures[n];
      PictureFile f = as_file(k);
      if (f.indexed) {
        f.pixels[0] = uint8_t((f.pixels[0] + 3) % (1u << k.depth));
        // Entry 5: entries 0 to 3 of the first field icon palette are the
        // marker the field icons are found by.
        f.palette[4 * 5 + 1] = uint8_t(f.palette[4 * 5 + 1] ^ 0x2B);  // low bits: rounded
      } else {
        set_rgb(f, 7, 0x13, 0x57, 0x9B);
      }
      files.push_back({k.name, n, f});
    }
  }
  const inject::InjectPlan plan = inject::plan_injection(s.archive, c, files, {});
  ASSERT_EQ(plan.refused, 0u);
  EXPECT_EQ(plan.changed, files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const inject::FileOutcome& o = plan.outcomes[i];
    const bool indexed = files[i].file.indexed;
    EXPECT_EQ(o.rounded_colours, indexed ? 1u : 0u) << files[i].path;
    EXPECT_EQ(o.rounded_pixels, indexed ? 0u : 1u) << files[i].path;
  }
  const inject::Destination d{dir.file("DATA.0"), {{0, s.bytes.size()}}, dir.file("NEW.0")};
  std::string why;
  ASSERT_TRUE(inject::write_injection(d, c, files, plan, s.runner(), nullptr, why)) << why;

  const Bytes out = read_bytes(dir.file("NEW.0"));
  ASSERT_EQ(out.size(), s.bytes.size());
  EXPECT_EQ(read_bytes(dir.file("DATA.0")), s.bytes) << "SOURCE is never written";
  size_t span = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    while (span < plan.replaced.size() &&
           plan.replaced[span].offset + plan.replaced[span].length <= i)
      ++span;
    const bool inside = span < plan.replaced.size() && plan.replaced[span].offset <= i;
    if (!inside) {
      ASSERT_EQ(out[i], s.bytes[i]) << "byte " << i;
    }
  }
  for (size_t i = 0; i < 256; ++i) EXPECT_TRUE(out[s.dir[603] + 2 * i] & 0x80) << i;

  // Extracted again from NEW: each picture is its edit, or as it was.
  Source again_source;
  MemoryArchive again(out.data(), out.size());
  const Catalogue after = inject::make_catalogue(again, all_sets(), s.runner(), nullptr);
  ASSERT_EQ(after.pictures.size(), c.pictures.size());
  std::vector<int> edit_of(c.pictures.size(), -1);
  for (size_t i = 0; i < files.size(); ++i) edit_of[files[i].picture] = int(i);
  for (size_t n = 0; n < c.pictures.size(); ++n) {
    const KnownPicture& k = after.pictures[n];
    ASSERT_EQ(k.name, c.pictures[n].name);
    if (edit_of[n] < 0) continue;  // others may share bytes with an edit
    const PictureFile want = as_file(k);
    PictureFile given = files[size_t(edit_of[n])].file;
    for (uint8_t& v : given.palette) v = uint8_t(v == 255 ? 255 : v & 0xF8);
    for (size_t i = 0; i < given.pixels.size() && !given.indexed; ++i)
      if (i % 4 != 3) given.pixels[i] &= 0xF8;
    EXPECT_EQ(want.pixels, given.pixels) << k.name;
    EXPECT_EQ(want.palette, given.palette) << k.name;
  }
}

TEST(InjectWrite, AFailedVerificationLeavesNothing) {
  Source s;
  const Catalogue c = s.catalogue({find_set('3')});
  testing::TempDir dir;
  {
    std::ofstream(dir.file("DATA.0"), std::ios::binary)
        .write(reinterpret_cast<const char*>(s.bytes.data()), std::streamsize(s.bytes.size()));
  }
  PictureFile f = as_file(c.pictures[0]);
  f.pixels[0] ^= 1;
  const std::vector<EditedFile> files = {{"items/ITEM_01.BMP", 0, f}};
  inject::InjectPlan plan = inject::plan_injection(s.archive, c, files, {});
  ASSERT_EQ(plan.changed, 1u);
  plan.edits[0].expect_pixels[3] ^= 0x10;  // a promise the bytes do not keep
  const inject::Destination d{dir.file("DATA.0"), {{0, s.bytes.size()}}, dir.file("NEW.0")};
  std::string why;
  EXPECT_FALSE(inject::write_injection(d, c, files, plan, s.runner(), nullptr, why));
  EXPECT_EQ(why,
            "verification failed: items/ITEM_01.BMP: pixel (6, 0) comes back from the new "
            "archive other than it was given");
  EXPECT_EQ(testing::list_dir(dir.path()), std::vector<std::string>{"DATA.0"});
}

// The runs a changed picture replaces, against a byte-by-byte account:
// every differing byte in exactly one run, runs apart by more than `join`
// equal bytes (the run of 40 is one, the gap of 16 is joined, the gap of 17
// is not), none starting or ending on an equal byte.
TEST(InjectPlan, DifferingRangesCoverEachChangedByteOnce) {
  inject::StoredLayout layout;
  layout.ranges = {{1000, 40, 0}, {5000, 300, 40}};
  const size_t n = 340;
  std::vector<uint8_t> source(n), stored(n);
  for (size_t i = 0; i < n; ++i) source[i] = stored[i] = uint8_t(i * 7);
  // Single bytes, a run of 40 all differing, gaps of 16 and of 17 equal bytes.
  for (size_t i : {0, 3, 39, 40, 60, 77, 95, 339}) stored[i] ^= 1;
  for (size_t i = 120; i < 160; ++i) stored[i] ^= 0xFF;
  std::vector<std::pair<uint32_t, Isa>> cases;
  for (const Isa most : kEveryIsa)
    if (isa_available(most))
      for (const uint32_t join : {0u, 16u}) cases.push_back({join, most});
  // Under every instruction set, sixteen bytes a step or one.
  for (const auto& [join, most] : cases) {
    const std::vector<inject::StoredRange> runs =
        inject::differing_ranges(layout, source, stored, join, most);
    EXPECT_EQ(runs.size(), join == 0 ? 9u : 7u) << int(most);
    std::vector<int> covered(n, 0);
    for (const inject::StoredRange& r : runs) {
      EXPECT_NE(source[r.flat], stored[r.flat]);
      EXPECT_NE(source[r.flat + r.length - 1], stored[r.flat + r.length - 1]);
      for (uint32_t k = 0; k < r.length; ++k) ++covered[r.flat + k];
    }
    for (size_t i = 0; i < n; ++i) {
      EXPECT_LE(covered[i], 1) << i << " under " << int(most);
      if (source[i] != stored[i]) {
        EXPECT_EQ(covered[i], 1) << i << " under " << int(most);
      }
    }
    // Runs of one stored range lie at least `join` equal bytes apart.
    for (size_t k = 1; k < runs.size(); ++k) {
      const bool same_range = (runs[k].flat >= 40) == (runs[k - 1].flat >= 40);
      if (same_range) {
        EXPECT_GT(runs[k].flat - (runs[k - 1].flat + runs[k - 1].length), join) << k;
      }
    }
  }
}

}  // namespace
}  // namespace orvalis
#endif
