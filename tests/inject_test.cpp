// The inject engine in the test process, on pictures made in memory from
// what extract makes of the sample archive: edits planned, conflicts on
// shared bytes, refusals, and NEW written and read back by the extractors.
#ifdef ORVALIS_CLI_BIN
#include <gtest/gtest.h>

#include <algorithm>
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
  inject::Decoding decoding() const { return {&dir, false}; }
  Catalogue catalogue(const std::vector<const PictureSet*>& sets) {
    return inject::make_catalogue(archive, decoding(), sets, nullptr);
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
  for (const char* name : {"EV001", "FACE_007", "ITEM_03"}) {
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
  const KnownPicture& face = c.pictures[find(c, "FACE_000")];
  const KnownPicture& item = c.pictures[find(c, "ITEM_01")];
  struct Case {
    const char* what;
    const KnownPicture& picture;
    PictureFile file;
    bool strict, nearest;
    Verdict verdict;
    std::string why;  // the start of it
    inject::Refusal refusal;
  };
  std::vector<Case> cases;
  PictureFile small = as_file(face);
  small.width = 47;
  small.pixels.resize(47 * 48);
  cases.push_back({"another size", face, small, false, false, Verdict::kRefused,
                   "is 47 x 48; the picture is 48 x 48", inject::Refusal::kOther});
  // A colour no entry of the icon's own palette has, even after rounding:
  // the icon shows every entry, so none is free.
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
  cases.push_back({"a colour the palette lacks", item, foreign, false, false, Verdict::kRefused,
                   "the colour " + g + " " + g + " " + g +
                       " of pixel (1, 1) is none of the palette's 16 colours, and no entry of it "
                       "is free; changing entry ",
                   inject::Refusal::kNewColour});
  cases.push_back({"the same with the nearest colour asked for", item, foreign, false, true,
                   Verdict::kChanged, "", inject::Refusal::kOther});
  // Pixel 2 given entry 3's colour with low bits set: stored as entry 3,
  // rounded.
  PictureFile rounded = as_file(face, true);
  set_rgb(rounded, 2, uint8_t(face.palette[4 * 3 + 2] | 5), face.palette[4 * 3 + 1],
          face.palette[4 * 3]);
  cases.push_back({"rounding when asked to be strict", face, rounded, true, false,
                   Verdict::kRefused, "1 pixel and 0 palette entries cannot be stored exactly",
                   inject::Refusal::kInexact});
  for (const Case& k : cases) {
    const std::vector<EditedFile> files = {{"f", size_t(&k.picture - c.pictures.data()), k.file}};
    inject::InjectOptions options;
    options.strict = k.strict;
    options.nearest = k.nearest;
    const inject::InjectPlan plan = inject::plan_injection(s.archive, c, files, options);
    const inject::FileOutcome& o = plan.outcomes[0];
    EXPECT_EQ(o.verdict, k.verdict) << k.what << ": " << o.why;
    EXPECT_EQ(o.why.substr(0, k.why.size()), k.why) << k.what;
    EXPECT_EQ(o.refusal, k.refusal) << k.what;
    EXPECT_EQ(plan.replaced.empty(), k.verdict == Verdict::kRefused) << k.what;
    if (k.nearest) {
      EXPECT_EQ(o.nearest_pixels, 1u);
    }
  }
}

// The pictures drawn from one stored palette: which of them use entry e.
std::vector<size_t> users_of(const Catalogue& c, const KnownPicture& k, uint32_t e) {
  std::vector<size_t> users;
  for (size_t i = 0; i < c.pictures.size(); ++i)
    if (c.pictures[i].origin.palette == k.origin.palette &&
        inject::uses_entry(c.pictures[i].uses, e))
      users.push_back(i);
  return users;
}

// A colour the stored palette lacks: into an entry no picture uses; or
// into the entry it replaces, when every picture showing that entry is
// handed over recoloured alike; else refused, naming those it would alter.
TEST(InjectPlan, NewColoursTakeAFreeEntryOrARecolouringOfAll) {
  Source s;
  const Catalogue c = s.catalogue(all_sets());
  const size_t face = find(c, "FACE_001");
  const KnownPicture& k = c.pictures[face];
  {  // a free entry
    PictureFile f = as_file(k, true);
    set_rgb(f, 0, 8, 248, 8);
    const inject::InjectPlan plan =
        inject::plan_injection(s.archive, c, {{"FACE_001", face, f}}, {});
    const inject::FileOutcome& o = plan.outcomes[0];
    ASSERT_EQ(o.verdict, Verdict::kChanged) << o.why;
    ASSERT_EQ(o.entries.size(), 1u);
    EXPECT_FALSE(o.entries[0].recoloured);
    EXPECT_TRUE(users_of(c, k, o.entries[0].entry).empty()) << o.entries[0].entry;
    EXPECT_TRUE(o.also.empty());
  }
  {  // entry e recoloured in every portrait that shows it
    uint32_t e = 0;
    while (!inject::uses_entry(k.uses, e)) ++e;
    const std::vector<size_t> users = users_of(c, k, e);
    ASSERT_GT(users.size(), 1u);
    std::vector<EditedFile> files;
    for (size_t u : users) {
      PictureFile f = as_file(c.pictures[u]);
      f.palette[4 * e] = uint8_t(f.palette[4 * e] ^ 0x80);
      files.push_back({c.pictures[u].name, u, f});
    }
    const inject::InjectPlan plan = inject::plan_injection(s.archive, c, files, {});
    EXPECT_EQ(plan.changed, users.size());
    ASSERT_EQ(plan.replaced.size(), 1u);
    EXPECT_GE(plan.replaced[0].offset, k.origin.palette + 2 * e);
    EXPECT_LE(plan.replaced[0].offset + plan.replaced[0].length, k.origin.palette + 2 * e + 2)
        << "only the entry's colour word";
    EXPECT_TRUE(plan.outcomes[0].entries.at(0).recoloured);
    // The same recolouring of one of them alone takes a free entry.
    const inject::InjectPlan one = inject::plan_injection(s.archive, c, {files[0]}, {});
    ASSERT_EQ(one.outcomes[0].verdict, Verdict::kChanged);
    EXPECT_NE(one.outcomes[0].entries.at(0).entry, e);
  }
  {  // more new colours than the shared palette has free entries: refused
    PictureFile f = as_file(k, true);
    std::vector<char> held(1u << 15, 0);
    for (uint32_t e = 0; e < 256; ++e)
      held[uint32_t(k.palette[4 * e] >> 3) << 10 | uint32_t(k.palette[4 * e + 1] >> 3) << 5 |
           uint32_t(k.palette[4 * e + 2] >> 3)] = 1;
    uint32_t key = 0;
    for (size_t pixel = 0; pixel < 256; ++pixel, ++key) {
      while (held[key]) ++key;
      set_rgb(f, pixel, uint8_t((key & 31) << 3), uint8_t((key >> 5 & 31) << 3),
              uint8_t((key >> 10) << 3));
    }
    const inject::InjectPlan plan =
        inject::plan_injection(s.archive, c, {{"FACE_001", face, f}}, {});
    const inject::FileOutcome& o = plan.outcomes[0];
    EXPECT_EQ(o.verdict, Verdict::kRefused);
    EXPECT_EQ(o.refusal, inject::Refusal::kNewColour);
    EXPECT_NE(o.why.find("no entry of it is free; changing entry "), std::string::npos) << o.why;
    EXPECT_NE(o.why.find("would also change portraits/FACE_"), std::string::npos) << o.why;
  }
}

// Pictures made from the same stored bytes: disagreeing edits are refused
// with the first disagreeing byte named; an edit of shared pixels names
// the pictures that show them too.
TEST(InjectPlan, SharedBytesMustAgree) {
  Source s;
  const Catalogue c = s.catalogue(all_sets());
  struct Case {
    const char* what;
    const char *a, *b;
    int a_pixel, b_pixel;  // stepped on by one; -1: none (b handed over unchanged)
    std::string why_a;
  };
  const Case cases[] = {
      {"field icons of group 2 share pixels", "FIELD_02_01_01", "FIELD_02_09_01", 30, 31,
       "disagrees with FIELD_02_09_01 about the stored bytes of its pixel (6, 1)"},
      {"a sprite frame under two palette blocks", "KV10100_01_001", "KV10100_02_001", 0, 1,
       "disagrees with KV10100_02_001 about the stored bytes of its pixel (0, 0)"},
      {"a sprite frame edited under one palette block", "KV10100_01_001", "KV10100_02_001", 0, -1,
       ""},
  };
  for (const Case& k : cases) {
    const size_t a = find(c, k.a), b = find(c, k.b);
    PictureFile fa = as_file(c.pictures[a]), fb = as_file(c.pictures[b]);
    auto step = [](PictureFile& f, int pixel) {
      if (pixel >= 0) f.pixels[size_t(pixel)] = uint8_t((f.pixels[size_t(pixel)] + 1) % 16);
    };
    step(fa, k.a_pixel);
    step(fb, k.b_pixel);
    const std::vector<EditedFile> files = {{k.a, a, fa}, {k.b, b, fb}};
    const inject::InjectPlan plan = inject::plan_injection(s.archive, c, files, {});
    EXPECT_EQ(plan.outcomes[0].why, k.why_a) << k.what;
    if (!k.why_a.empty()) {
      EXPECT_EQ(plan.outcomes[1].verdict, Verdict::kRefused) << k.what;
      EXPECT_NE(plan.outcomes[1].why.find(std::string("with ") + k.a), std::string::npos);
      continue;
    }
    ASSERT_EQ(plan.outcomes[0].verdict, Verdict::kChanged) << k.what;
    EXPECT_EQ(plan.outcomes[1].verdict, Verdict::kUnchanged) << k.what;
    // b's file is as SOURCE had it, but it shows a's pixels: named.
    const std::vector<size_t>& also = plan.outcomes[0].also;
    EXPECT_NE(std::find(also.begin(), also.end(), b), also.end()) << k.what;
  }
}

// Sprite banks are read from overlapping blocks, so a frame's pixel bytes
// can also be another bank's frame records: here the sample with one
// general frame's pixel offset moved onto the next bank's frame table. An
// edit that gives such a byte a new value is refused before anything is
// written, naming the other picture and what the byte is to it; one that
// leaves it as it is goes through.
TEST(InjectPlan, EditsOfAnotherPicturesStructureAreRefused) {
  Bytes bytes = testing::sample_archive_bytes();
  const auto catalogue = [&] {
    MemoryArchive a(bytes.data(), bytes.size());
    Directory dir{};
    read_dirtable(a, dir.data(), kDirectoryEntries);
    return inject::make_catalogue(a, {&dir, false}, {find_set('8')}, nullptr);
  };
  const Catalogue before = catalogue();
  const auto record_of = [](const KnownPicture& k) {
    for (const StructureSpan& s : k.structure)
      if (s.role == StructureRole::kFrameRecord) return s.offset;
    return uint64_t(0);
  };
  const KnownPicture& p = before.pictures[0];
  const uint64_t p_record = record_of(p);
  // The nearest frame record of another bank past the frame's pixels.
  uint64_t target = UINT64_MAX;
  std::string other;
  for (const KnownPicture& q : before.pictures)
    if (q.origin.palette != p.origin.palette && record_of(q) > p.origin.pixels &&
        record_of(q) < target) {
      target = record_of(q);
      other = std::string(q.set->name) + "/" + q.name;
    }
  ASSERT_NE(target, UINT64_MAX);
  const auto be32 = [&bytes](uint64_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 |
           uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
  };
  const uint64_t pixel_area = p.origin.pixels - be32(p_record + 8);
  const uint32_t moved = uint32_t(target - pixel_area);
  for (int b = 0; b < 4; ++b) bytes[p_record + 8 + size_t(b)] = uint8_t(moved >> (24 - 8 * b));
  const Catalogue c = catalogue();
  const size_t edited = find(c, p.name);
  const KnownPicture& k = c.pictures[edited];
  ASSERT_EQ(k.origin.pixels, target);
  MemoryArchive archive(bytes.data(), bytes.size());
  for (const bool same : {false, true}) {
    PictureFile f = as_file(k);
    // The frame record's first byte holds pixel 0 (and 1, at 4 bits): given
    // another entry of a colour of its own, or left as it is.
    if (!same) {
      const auto colour = [&k](uint32_t n) {
        return std::vector<uint8_t>(&k.palette[4 * n], &k.palette[4 * n + 3]);
      };
      uint32_t e = 0;
      while (colour(e) == colour(f.pixels[0])) ++e;
      f.pixels[0] = uint8_t(e);
    }
    const inject::InjectPlan plan = inject::plan_injection(archive, c, {{k.name, edited, f}}, {});
    if (same) {
      EXPECT_EQ(plan.outcomes[0].verdict, Verdict::kUnchanged);
      continue;
    }
    EXPECT_EQ(plan.outcomes[0].verdict, Verdict::kRefused);
    EXPECT_EQ(plan.outcomes[0].why,
              "its pixel (0, 0) is also its frame record (its size, depth and offsets) of " + other)
        << plan.outcomes[0].why;
    EXPECT_TRUE(plan.replaced.empty());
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
        // Pixel 1 through an entry the editor added, of entry 2's colour
        // with low bits: stored as entry 2, rounded.
        // (A full table of 256: a slot no pixel uses, as an editor would.)
        size_t added = f.palette.size() / 4;
        if (added < 256) {
          f.palette.resize(f.palette.size() + 4);
        } else {
          std::vector<char> used(256, 0);
          for (uint8_t i : f.pixels) used[i] = 1;
          added = size_t(std::find(used.begin(), used.end(), 0) - used.begin());
        }
        if (added < 256) {
          std::copy(f.palette.begin() + 8, f.palette.begin() + 12,
                    f.palette.begin() + long(4 * added));
          f.palette[4 * added] |= 3;
          f.pixels[1] = uint8_t(added);
        } else {  // every slot shown: saved as true colour instead
          const uint8_t zero = f.pixels[0];
          f = as_file(k, true);
          const uint8_t* to = &k.palette[4 * size_t(zero)];
          set_rgb(f, 0, to[2], to[1], to[0]);
          set_rgb(f, 1, uint8_t(k.palette[4 * 2 + 2] | 3), k.palette[4 * 2 + 1], k.palette[4 * 2]);
        }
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
    EXPECT_EQ(o.rounded_colours, 0u) << files[i].path;
    EXPECT_EQ(o.rounded_pixels, 1u) << files[i].path;
  }
  const inject::Destination d{dir.file("DATA.0"), {{0, s.bytes.size()}}, dir.file("NEW.0")};
  std::string why;
  ASSERT_TRUE(inject::write_injection(d, c, files, plan, s.decoding(), nullptr, why)) << why;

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
  const Catalogue after = inject::make_catalogue(again, s.decoding(), all_sets(), nullptr);
  ASSERT_EQ(after.pictures.size(), c.pictures.size());
  std::vector<int> edit_of(c.pictures.size(), -1);
  for (size_t i = 0; i < files.size(); ++i) edit_of[files[i].picture] = int(i);
  std::vector<char> also(c.pictures.size(), 0);
  for (const inject::FileOutcome& o : plan.outcomes)
    for (size_t n : o.also) also[n] = 1;
  for (size_t n = 0; n < c.pictures.size(); ++n) {
    const KnownPicture& k = after.pictures[n];
    ASSERT_EQ(k.name, c.pictures[n].name);
    if (edit_of[n] < 0) {
      // Every other picture looks as it did, but those named as showing
      // an edit's pixels.
      if (!also[n]) {
        EXPECT_EQ(k.look, c.pictures[n].look) << k.name;
      }
      continue;
    }
    // The edit as it looks, after rounding, colour by colour.
    const PictureFile want = as_file(k, true);
    PictureFile given = files[size_t(edit_of[n])].file;
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < size_t(k.width) * size_t(k.height); ++i) {
      const uint8_t* p =
          given.indexed ? &given.palette[4 * size_t(given.pixels[i])] : &given.pixels[4 * i];
      rgb.insert(rgb.end(),
                 {uint8_t(p[0] & 0xF8), uint8_t(p[1] & 0xF8), uint8_t(p[2] & 0xF8), 255});
    }
    EXPECT_EQ(want.pixels, rgb) << k.name;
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
  EXPECT_FALSE(inject::write_injection(d, c, files, plan, s.decoding(), nullptr, why));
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
