// orvalis inject as a user runs it: the sample archive extracted as PNG,
// pictures edited by Pillow and ImageMagick, put back into a copy of DATA.0
// and of a disc image made by xorriso, and extracted again.
#ifdef ORVALIS_CLI_BIN
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "extract/picture_sets.h"
#include "inject/catalogue.h"
#include "inject/stored_bytes.h"
#include "tests/support/cli_support.h"
#include "tests/support/sample_drive.h"
#include "tests/support/test_support.h"
#include "tools/builder/art.h"

namespace orvalis {
namespace {

using testing::orvalis;
using testing::write_bytes;

namespace fs = std::filesystem;
using testing::Bytes;
using testing::RunResult;
using testing::TempDir;
using Tree = std::map<std::string, Bytes>;

bool have(const std::vector<std::string>& argv) {
  return testing::run(argv, "", "/").status == 0;
}

const std::string& sample_path() {
  static const std::string path = testing::sample_drive().file("DATA.0");
  return path;
}

// Extracts the sample (or `source`) as PNG into dir/pics.
void extract_png(const std::string& dir, const std::string& source, const std::string& into,
                 std::vector<std::string> more = {}) {
  std::vector<std::string> args = {"extract", "--quiet", "--format", "png", "--out", into};
  args.insert(args.end(), more.begin(), more.end());
  args.push_back(source);
  const RunResult r = orvalis(args, dir);
  ASSERT_EQ(r.status, 0) << r.err;
}

// The edits of `spec` (one edit, or a list of them) by pil_edit.py.
void pil_edit(const std::string& dir, const nlohmann::json& spec) {
  const nlohmann::json list = spec.is_array() ? spec : nlohmann::json::array({spec});
  std::ofstream(dir + "/spec.json") << list.dump();
  const RunResult r = testing::run(
      {testing::pillow_python(), ORVALIS_SOURCE_DIR "/tests/support/pil_edit.py", "spec.json"}, "",
      dir);
  ASSERT_EQ(r.status, 0) << r.err;
}

// Pillow's answer for each pair: "same ..." or "differ X Y".
std::vector<std::string> pil_compare(const std::string& dir,
                                     const std::vector<std::string>& pairs) {
  std::vector<std::string> argv = {testing::pillow_python(),
                                   ORVALIS_SOURCE_DIR "/tests/support/pil_compare.py", "--rgb"};
  argv.insert(argv.end(), pairs.begin(), pairs.end());
  const RunResult r = testing::run(argv, "", dir);
  std::vector<std::string> lines;
  std::string line;
  for (char c : r.out) {
    if (c != '\n') {
      line += c;
      continue;
    }
    lines.push_back(line.substr(0, line.find(' ')));
    line.clear();
  }
  return lines;
}

// The stored form of every picture of the sample: its set folder and name
// to the ranges of DATA.0 it is made from.
std::map<std::string, std::vector<inject::StoredRange>> sample_layouts() {
  const Bytes& data = testing::sample_archive_bytes();
  MemoryArchive archive(data.data(), data.size());
  Directory dir;
  read_dirtable(archive, dir.data(), kDirectoryEntries);
  std::vector<const PictureSet*> sets;
  for (const PictureSet* s = picture_sets_begin(); s != picture_sets_end(); ++s) sets.push_back(s);
  const inject::Catalogue c = inject::make_catalogue(
      archive, {&dir, false}, sets, [](const PictureSet&, const char*) { return false; });
  std::map<std::string, std::vector<inject::StoredRange>> layouts;
  for (const inject::KnownPicture& k : c.pictures) {
    inject::StoredLayout layout;
    EXPECT_TRUE(inject::stored_layout(k.origin, k.width, k.height, k.depth, layout)) << k.name;
    const std::string stem = k.name.substr(0, k.name.find('.'));
    layouts[std::string(k.set->name) + "/" + stem + ".PNG"] = layout.ranges;
  }
  return layouts;
}

struct Range {
  uint64_t offset, length;
};

std::vector<Range> manifest_ranges(const std::string& path) {
  std::vector<Range> ranges;
  std::ifstream in(path);
  const nlohmann::json m = nlohmann::json::parse(in);
  for (const auto& r : m["ranges"]) ranges.push_back({r["offset"], r["length"]});
  return ranges;
}

bool overlaps(const std::vector<inject::StoredRange>& stored, const std::vector<Range>& ranges) {
  for (const inject::StoredRange& s : stored)
    for (const Range& r : ranges)
      if (s.offset < r.offset + r.length && r.offset < s.offset + s.length) return true;
  return false;
}

// Every byte of `after` is the byte of `before`, but inside the ranges.
void expect_same_outside(const Bytes& before, const Bytes& after, std::vector<Range> ranges) {
  ASSERT_EQ(after.size(), before.size());
  std::sort(ranges.begin(), ranges.end(),
            [](const Range& x, const Range& y) { return x.offset < y.offset; });
  uint64_t at = 0;
  ranges.push_back({before.size(), 0});
  for (const Range& r : ranges) {
    if (r.offset > at) {
      ASSERT_TRUE(std::equal(before.begin() + long(at), before.begin() + long(r.offset),
                             after.begin() + long(at)))
          << "between " << at << " and " << r.offset;
    }
    at = std::max(at, r.offset + r.length);
  }
}

std::string first_file(const Tree& t, const std::string& folder, bool last = false) {
  std::string found;
  for (const auto& [path, bytes] : t)
    if (path.rfind(folder + "/", 0) == 0 && (found.empty() || last)) found = path;
  return found;
}

// A bottom-up BMP made top-down: rows reversed, height negative.
void make_top_down(const std::string& path) {
  Bytes b = testing::read_file(path);
  const uint32_t data = testing::le32(b, 10);
  const int32_t height = int32_t(testing::le32(b, 22));
  const uint32_t stride = (b.size() - data) / uint32_t(height);
  Bytes flipped(b.begin(), b.begin() + data);
  for (int32_t r = height - 1; r >= 0; --r)
    flipped.insert(flipped.end(), b.begin() + data + r * stride,
                   b.begin() + data + (r + 1) * stride);
  const uint32_t negative = uint32_t(-height);
  for (int i = 0; i < 4; ++i) flipped[22 + size_t(i)] = uint8_t(negative >> (8 * i));
  write_bytes(path, flipped);
}

// Extract, edit a few pictures of every set (pixels and palettes; PNG and
// BMP, indexed and true colour, by Pillow and by ImageMagick, a top-down
// BMP), inject, extract again: the edited pictures come back as edited after
// rounding, every other picture as it was unless it shares stored bytes with
// an edited one, and DATA.0 is the source's outside the replaced ranges.
// Then the same from a disc image.
TEST(InjectCli, RoundTripOfEverySetFromDataAndFromADiscImage) {
  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow";
  if (!have({"convert", "-version"}) || !have({"xorriso", "-version"}))
    GTEST_SKIP() << "needs ImageMagick and xorriso";
  TempDir t;
  extract_png(t.path(), sample_path(), "pics");
  const Tree original = testing::files_below(t.file("pics"));

  struct Edit {
    std::string file, out;
    nlohmann::json spec;
  };
  const std::string soldier = first_file(original, "soldiers");
  const std::string general = first_file(original, "generals", true);
  const std::vector<Edit> edits = {
      {"events/EV001.PNG", "", {{"rgb", {{5, 5, 255, 0, 3}, {0, 0, 8, 16, 24}}}}},
      {"events/EV169.PNG", "events/EV169.BMP", {{"bump", {{319, 240}, {10, 10}}}}},
      {"portraits/FACE_001.PNG", "", {{"bump", {{3, 4}, {47, 47}}}}},
      {"portraits/FACE_139.PNG", "", {{"bump", {{0, 0}}}, {"true_colour", true}}},
      {"items/ITEM_01.PNG",
       "items/ITEM_01.BMP",
       {{"palette", {{1, 255, 1, 2}}}, {"bump", {{0, 0}}}}},
      {"items/ITEM_25.PNG", "", {{"bump", {{31, 31}}}}},  // then ImageMagick's V5 BMP
      {"titles/TITLE_0.PNG", "", {{"palette", {{5, 10, 20, 30}}}, {"bump", {{10, 10}}}}},
      {"titles/GMOVER_1.PNG", "", {{"bump", {{319, 239}, {1, 0}}}}},
      {"titles/MEET02.PNG", "titles/MEET02.BMP", {{"bump", {{7, 9}}}}},  // then top-down
      {"battle/FLD003_0.PNG", "", {{"bump", {{511, 255}, {0, 1}}}}},
      {"battle/FLD010_2.PNG", "", {{"bump", {{100, 10}, {511, 63}, {8, 8}}}}},
      {"field/FIELD_09.PNG", "", {{"palette", {{3, 200, 100, 50}}}, {"bump", {{63, 14}}}}},
      {"field/FIELD_01_05_03.PNG", "field/FIELD_01_05_03.BMP", {{"bump", {{1, 1}}}}},
      {soldier, "", {{"palette", {{7, 16, 32, 48}}}, {"bump", {{0, 0}}}}},
      {general, "", {{"bump", {{1, 2}}}}},
  };
  nlohmann::json spec = nlohmann::json::array();
  for (size_t i = 0; i < edits.size(); ++i) {
    nlohmann::json e = edits[i].spec;
    e["in"] = "pics/" + edits[i].file;
    e["out"] = "pics/" + (edits[i].out.empty() ? edits[i].file : edits[i].out);
    e["expect"] = "expect" + std::to_string(i) + ".png";
    spec.push_back(e);
  }
  pil_edit(t.path(), spec);
  // ImageMagick writes BMP with a V5 header; a top-down BMP from Pillow's.
  ASSERT_EQ(
      testing::run({"convert", "pics/items/ITEM_25.PNG", "pics/items/ITEM_25.BMP"}, "", t.path())
          .status,
      0);
  fs::remove(t.file("pics/items/ITEM_25.PNG"));
  ASSERT_EQ(testing::le32(testing::read_file(t.file("pics/items/ITEM_25.BMP")), 14), 124u);
  make_top_down(t.file("pics/titles/MEET02.BMP"));

  RunResult r = orvalis(
      {"inject", "--pictures", "pics", "--out", "NEW.0", "--manifest", "m.json", sample_path()},
      t.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("portraits: 2 changed, 138 unchanged, 0 refused\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("NEW.0: 15 pictures changed"), std::string::npos) << r.out;

  extract_png(t.path(), t.file("NEW.0"), "again");
  std::vector<std::string> pairs;
  for (size_t i = 0; i < edits.size(); ++i) {
    pairs.push_back("again/" + edits[i].file);
    pairs.push_back("expect" + std::to_string(i) + ".png");
  }
  const std::vector<std::string> answers = pil_compare(t.path(), pairs);
  ASSERT_EQ(answers.size(), edits.size());
  for (size_t i = 0; i < edits.size(); ++i) EXPECT_EQ(answers[i], "same") << edits[i].file;

  const std::vector<Range> ranges = manifest_ranges(t.file("m.json"));
  const std::map<std::string, std::vector<inject::StoredRange>> layouts = sample_layouts();
  const Tree again = testing::files_below(t.file("again"));
  ASSERT_EQ(again.size(), original.size());
  size_t sharing = 0;
  for (const auto& [path, bytes] : original) {
    bool edited = false;
    for (const Edit& e : edits) edited |= e.file == path;
    if (edited || again.at(path) == bytes) continue;
    ASSERT_TRUE(layouts.count(path)) << path;
    EXPECT_TRUE(overlaps(layouts.at(path), ranges)) << path << " changed, sharing nothing";
    ++sharing;
  }
  EXPECT_GT(sharing, 0u) << "the sprite palette edit reaches the frames of its block";
  const Bytes source = testing::read_file(sample_path());
  const Bytes made = testing::read_file(t.file("NEW.0"));
  expect_same_outside(source, made, ranges);

  // The same from a disc image: the new image differs from the source image
  // only inside DATA.0, which is the new DATA.0 above.
  fs::create_directories(t.file("disc/MOVIE"));
  fs::copy_file(sample_path(), t.file("disc/DATA.0"));
  write_bytes(t.file("disc/SYSTEM.CNF"), Bytes{'B', 'O', 'O', 'T', '\n'});
  write_bytes(t.file("disc/MOVIE/OPEN.PSS"), Bytes(3000, 0x11));
  ASSERT_EQ(
      testing::run({"xorriso", "-as", "mkisofs", "-quiet", "-o", "disc.iso", "disc"}, "", t.path())
          .status,
      0);
  r = orvalis({"inject", "--pictures", "pics", "--out", "new.iso", "disc.iso"}, t.path());
  ASSERT_EQ(r.status, 0) << r.err;
  r = testing::run(
      {"xorriso", "-osirrox", "on", "-indev", "new.iso", "-extract", "/DATA.0", "from-image.0"}, "",
      t.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(testing::read_file(t.file("from-image.0")) == made);
  const Bytes image = testing::read_file(t.file("disc.iso"));
  const Bytes new_image = testing::read_file(t.file("new.iso"));
  ASSERT_EQ(new_image.size(), image.size());
  // DATA.0 is one extent, on a block boundary: where its first bytes are.
  size_t start = 0;
  while (start < image.size() &&
         !std::equal(source.begin(), source.begin() + 4096, image.begin() + long(start)))
    start += 2048;
  ASSERT_LT(start, image.size());
  std::vector<Range> in_image;
  for (const Range& range : ranges) in_image.push_back({start + range.offset, range.length});
  expect_same_outside(image, new_image, in_image);
}

// Pictures of two trees that do not look the same, by Pillow.
std::vector<std::string> differing_looks(const std::string& dir, const std::string& a,
                                         const std::string& b) {
  const RunResult r = testing::run(
      {testing::pillow_python(), ORVALIS_SOURCE_DIR "/tests/support/tree_looks.py", a, b}, "", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::string line;
  for (char ch : r.out) {
    if (ch != '\n') {
      line += ch;
    } else {
      lines.push_back(line);
      line.clear();
    }
  }
  return lines;
}

// Editors rewrite palettes: ImageMagick keeps only the colours in use, in an
// order of its own; Pillow quantizes to a palette of its own, pads or trims
// it; an indexed picture saved as RGB. Whatever the order, each pixel is
// taken by its colour: extracted again, exactly the edited pictures and
// those named as showing their pixels look otherwise, over the whole tree.
TEST(InjectCli, EditorsThatRewritePalettesChangeOnlyWhatWasEdited) {
  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow";
  if (!have({"convert", "-version"})) GTEST_SKIP() << "needs ImageMagick";
  TempDir t;
  extract_png(t.path(), sample_path(), "pics");
  extract_png(t.path(), sample_path(), "before");
  const std::vector<std::string> magick = {"portraits/FACE_012.PNG", "soldiers/KV10100_01_001.PNG",
                                           "field/FIELD_02_01_01.PNG", "items/ITEM_09.PNG"};
  for (const std::string& f : magick)
    ASSERT_EQ(testing::run({"convert", "pics/" + f, "-fill", "red", "-draw", "rectangle 2,2,5,5",
                            "pics/" + f},
                           "", t.path())
                  .status,
              0);
  const std::string script = R"(
from PIL import Image
def edit(path, how):
    im = Image.open(path); im.load()
    rgb = im.convert("RGB"); px = rgb.load(); w, h = rgb.size
    px[w - 1, h - 1] = px[0, 0]
    if how == "quantize": out = rgb.quantize(colors=256, method=Image.Quantize.MAXCOVERAGE)
    elif how == "rgb": out = rgb
    elif how == "padded":
        out = rgb.quantize(colors=256, method=Image.Quantize.MAXCOVERAGE)
        pal = out.getpalette()[:3 * 40]; out.putpalette(pal + [7] * (768 - len(pal)))
    else:
        out = rgb.convert("P", palette=Image.Palette.ADAPTIVE, colors=64)
    out.save(path)
edit("pics/portraits/FACE_040.PNG", "quantize")
edit("pics/titles/TITLE_1.PNG", "rgb")
edit("pics/items/ITEM_03.PNG", "padded")
edit("pics/soldiers/KV10200_01_001.PNG", "trimmed")
)";
  ASSERT_EQ(testing::run({testing::pillow_python(), "-c", script}, "", t.path()).status, 0);
  const RunResult r = orvalis(
      {"inject", "--nearest", "--pictures", "pics", "--out", "NEW.0", sample_path()}, t.path());
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  extract_png(t.path(), t.file("NEW.0"), "after");
  std::set<std::string> allowed(magick.begin(), magick.end());
  for (const char* f : {"portraits/FACE_040.PNG", "titles/TITLE_1.PNG", "items/ITEM_03.PNG",
                        "soldiers/KV10200_01_001.PNG"})
    allowed.insert(f);
  // The pictures the report names as showing an edit's pixels.
  for (size_t at = r.out.find(" also changes "); at != std::string::npos;
       at = r.out.find(" also changes ", at + 1)) {
    std::string names = r.out.substr(at + 14, r.out.find(':', at + 14) - at - 14);
    for (size_t from = 0; from < names.size();) {
      const size_t comma = names.find(", ", from);
      allowed.insert(names.substr(from, comma - from));
      from = comma == std::string::npos ? names.size() : comma + 2;
    }
  }
  for (const std::string& f : differing_looks(t.path(), "before", "after"))
    EXPECT_TRUE(allowed.count(f)) << f << " changed, though neither edited nor named\n" << r.out;
  // And the edits themselves come back as they were drawn (after rounding).
  for (const std::string& f : magick) {
    const std::vector<std::string> same = pil_compare(t.path(), {"after/" + f, "pics/" + f});
    EXPECT_NE(same.at(0), "error") << f;
  }
}

// The sample extracted as PNG once for the tests below.
const std::string& base_pictures() {
  static const std::unique_ptr<TempDir> dir = [] {
    auto d = std::make_unique<TempDir>();
    extract_png(d->path(), sample_path(), "pics");
    return d;
  }();
  return dir->path();
}

// A pictures folder holding copies of the named files of the base extraction.
void copy_pictures(const std::string& dir, const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    fs::create_directories(fs::path(dir + "/pics/" + f).parent_path());
    fs::copy_file(base_pictures() + "/pics/" + f, dir + "/pics/" + f);
  }
}

nlohmann::json in_place(const std::string& file, nlohmann::json spec) {
  spec["in"] = spec["out"] = "pics/" + file;
  spec["expect"] = "expect.png";
  return spec;
}

// Each refusal and each disagreement about shared bytes: what is said, the
// exit status, and that the rest is written all the same.
TEST(InjectCli, RefusalsAndConflicts) {
  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow";
  const bool magick = have({"convert", "-version"});
  TempDir truncated;
  {
    Bytes b = testing::read_file(sample_path());
    b.pop_back();  // the field icons' block, last in the sample, ends short
    write_bytes(truncated.file("DATA.0"), b);
  }
  struct Case {
    const char* what;
    std::string set;
    std::vector<std::string> files;
    nlohmann::json edits;  // in place
    std::string source;
    int status;
    std::vector<std::string> said;  // lines of standard error
  };
  const std::string face1 = "portraits/FACE_001.PNG", face2 = "portraits/FACE_002.PNG";
  const std::string kv1 = "soldiers/KV10100_01_001.PNG", kv2 = "soldiers/KV10100_02_001.PNG";
  const std::string f1 = "field/FIELD_02_01_01.PNG", f9 = "field/FIELD_02_09_01.PNG";
  const std::string item = "items/ITEM_01.PNG";
  const std::vector<Case> cases = {
      {"another size",
       "2",
       {face1},
       {in_place(face1, {{"crop", {47, 48}}})},
       "",
       1,
       {"orvalis: portraits/FACE_001.PNG: refused: is 47 x 48; the picture is 48 x 48"}},
      {"a new colour through an entry past the picture's palette",
       "3",
       {item},
       {in_place(item, {{"palette", {{200, 1, 2, 3}}}, {"set", {{4, 4, 200}}}})},
       "",
       1,
       {"orvalis: items/ITEM_01.PNG: refused: the colour 1 2 3 of pixel (4, 4) is none of the "
        "palette's 16 colours, and no entry of it is free; changing entry 2 would also change "
        "the picture's other pixels of that entry; use one of the palette's colours, or "
        "--nearest to take the nearest of them"}},
      {"a colour no palette entry has",
       "3",
       {item},
       {in_place(item, {{"true_colour", true}, {"rgb", {{2, 3, 123, 45, 201}}}})},
       "",
       1,
       {"orvalis: items/ITEM_01.PNG: refused: the colour 123 45 201 of pixel (2, 3) is none of the "
        "palette's 16 colours, and no entry of it is free; changing entry 15 would also change "
        "the picture's other pixels of that entry; use one of the palette's colours"}},
      {"a file that is no picture",
       "2",
       {face2},
       {},
       "",
       1,
       {"orvalis: portraits/FACE_002.PNG: refused: "}},
      {"an event picture that is no picture (planned as it is decoded)",
       "1",
       {"events/EV002.PNG"},
       {},
       "",
       1,
       {"orvalis: events/EV002.PNG: refused: "}},
      {"an event picture of another size",
       "1",
       {"events/EV003.PNG"},
       {in_place("events/EV003.PNG", {{"crop", {47, 48}}})},
       "",
       1,
       {"orvalis: events/EV003.PNG: refused: is 47 x 48; the picture is "}},
      {"a set SOURCE cannot extract",
       "6",
       {"field/FIELD_09.PNG"},
       {in_place("field/FIELD_09.PNG", {{"bump", {{0, 0}}}})},
       truncated.file("DATA.0"),
       1,
       {"orvalis: field/FIELD_09.PNG: refused: SOURCE cannot extract field: DATA.0 ends inside "
        "the blocks that dec_fldoj_p reads"}},
      {"portraits giving one entry two new colours: each takes a free entry",
       "2",
       {face1, face2},
       {in_place(face1, {{"palette", {{5, 8, 8, 8}}}}),
        in_place(face2, {{"palette", {{5, 16, 16, 16}}}})},
       "",
       0,
       {}},
      {"portraits agree about their palette",
       "2",
       {face1, face2},
       {in_place(face1, {{"palette", {{5, 8, 8, 8}}}, {"bump", {{1, 1}}}}),
        in_place(face2, {{"palette", {{5, 8, 8, 8}}}})},
       "",
       0,
       {}},
      {"only one of two portraits changes the palette",
       "2",
       {face1, face2},
       {in_place(face1, {{"bump", {{1, 1}}}}), in_place(face2, {{"palette", {{5, 8, 8, 8}}}})},
       "",
       0,
       {}},
      {"one sprite frame under two palette blocks",
       "7",
       {kv1, kv2},
       {in_place(kv1, {{"bump", {{0, 0}}}}), in_place(kv2, {{"bump", {{0, 0}, {0, 0}}}})},
       "",
       1,
       {"orvalis: soldiers/KV10100_01_001.PNG: refused: disagrees with "
        "soldiers/KV10100_02_001.PNG about the stored bytes of its pixel (0, 0)"}},
      {"field icons sharing pixels",
       "6",
       {f1, f9},
       {in_place(f1, {{"bump", {{3, 2}}}}), in_place(f9, {{"bump", {{3, 2}, {3, 2}}}})},
       "",
       1,
       {"orvalis: field/FIELD_02_01_01.PNG: refused: disagrees with field/FIELD_02_09_01.PNG "
        "about the stored bytes of its pixel (3, 2)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    copy_pictures(t.path(), c.files);
    if (!c.edits.empty()) pil_edit(t.path(), c.edits);
    if (std::string(c.what).find("is no picture") != std::string::npos)
      write_bytes(t.file("pics/" + c.files[0]), Bytes{0x89, 'P', 'N', 'G', 1, 2, 3});
    const RunResult r = orvalis({"inject", "--set", c.set, "--pictures", "pics", "--out", "NEW.0",
                                 c.source.empty() ? sample_path() : c.source},
                                t.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& line : c.said) EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    if (c.said.empty()) {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_TRUE(testing::file_exists(t.file("NEW.0"))) << "the rest is written";
  }
  if (magick) {  // RLE-compressed BMP, as ImageMagick writes it when asked
    TempDir t;
    copy_pictures(t.path(), {face1});
    ASSERT_EQ(testing::run({"convert", "pics/" + face1, "-compress", "RLE", "BMP3:pics/x.bmp"}, "",
                           t.path())
                  .status,
              0);
    fs::remove(t.file("pics/" + face1));
    fs::rename(t.file("pics/x.bmp"), t.file("pics/portraits/FACE_001.BMP"));
    const RunResult r = orvalis(
        {"inject", "--set", "2", "--pictures", "pics", "--out", "NEW.0", sample_path()}, t.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "orvalis: portraits/FACE_001.BMP: refused: BMP: RLE-compressed files are not read\n");
  }
}

// Folder mistakes are errors, not empty successes; a set's own folder or a
// flat one is understood as such; two files for one picture must agree.
TEST(InjectCli, FolderMistakesAreSaidPlainly) {
  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow";
  struct Case {
    const char* what;
    std::vector<std::string> files;  // copied from the extraction, below pics/
    std::vector<std::pair<std::string, std::string>> moves;  // from, to (below the folder)
    nlohmann::json edits;
    std::string pictures;  // --pictures
    int status;
    std::string err, out;  // a line each holds, "" for none
  };
  const std::string face = "portraits/FACE_003.PNG";
  const std::vector<Case> cases = {
      {"no file of it is a picture",
       {face},
       {{"pics/portraits/FACE_003.PNG", "pics/portraits/face.png"}},
       {},
       "pics",
       2,
       "orvalis: --pictures: pics: no file in it is a picture extract writes\n",
       ""},
      {"the folder above the pictures",
       {face},
       {},
       {},
       ".",
       2,
       "no file in it is a picture extract writes (did you mean --pictures ./pics?)\n",
       ""},
      {"a set's own folder",
       {face},
       {},
       {in_place(face, {{"true_colour", true}, {"rgb", {{1, 1, 248, 0, 248}}}})},
       "pics/portraits",
       0,
       "",
       "portraits: 1 changed, 0 unchanged, 0 refused"},
      {"a flat folder without --flat",
       {face},
       {{"pics/portraits/FACE_003.PNG", "flat/FACE_003.PNG"}},
       {in_place(face, {{"true_colour", true}, {"rgb", {{1, 1, 248, 0, 248}}}})},
       "flat",
       0,
       "",
       "portraits: 1 changed, 0 unchanged, 0 refused"},
      {"two files that show one picture alike",
       {face},
       {{"copy:pics/portraits/FACE_003.PNG", "pics/portraits/FACE_003.BMP"}},
       {},
       "pics",
       0,
       "",
       "nothing to change: every picture is as SOURCE has it\n"},
      {"two files that show one picture differently",
       {face},
       {{"copy:pics/portraits/FACE_003.PNG", "pics/portraits/FACE_003.BMP"}},
       {in_place(face, {{"true_colour", true}, {"rgb", {{1, 1, 248, 0, 248}}}})},
       "pics",
       1,
       "orvalis: portraits/FACE_003.PNG: refused: is one of 2 files for one picture "
       "(portraits/FACE_003.BMP), which show it differently: keep one\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    copy_pictures(t.path(), c.files);
    for (const auto& [from, to] : c.moves) {
      fs::create_directories(fs::path(t.file(to)).parent_path());
      if (from.rfind("copy:", 0) == 0)  // the same picture, as BMP
        ASSERT_EQ(testing::run({"convert", from.substr(5), "-compress", "none", "BMP3:" + to}, "",
                               t.path())
                      .status,
                  0);
      else
        fs::rename(t.file(from), t.file(to));
    }
    if (!c.edits.empty()) {
      // One edit, as an object or a list of one, however the braces fell.
      nlohmann::json e = c.edits.is_array() ? c.edits : nlohmann::json::array({c.edits});
      if (c.pictures == "flat") e[0]["in"] = e[0]["out"] = "flat/FACE_003.PNG";
      pil_edit(t.path(), e);
    }
    const RunResult r =
        orvalis({"inject", "--pictures", c.pictures, "--out", "NEW.0", sample_path()}, t.path());
    EXPECT_EQ(r.status, c.status) << r.err << r.out;
    if (!c.err.empty()) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    if (!c.out.empty()) {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    EXPECT_EQ(testing::file_exists(t.file("NEW.0")), c.status != 2);
  }
}

// Colours the archive cannot hold exactly are rounded down and counted;
// --strict refuses them and then writes nothing at all.
TEST(InjectCli, RoundingIsCountedAndStrictRefusesIt) {
  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow";
  TempDir t;
  const std::string face = "portraits/FACE_001.PNG", item = "items/ITEM_01.PNG";
  copy_pictures(t.path(), {face, item});
  // Entry 0 of the icon's palette is 16 16 32: 19 16 33 rounds down to it.
  // The portrait's pixel takes a colour its palette lacks: into a free
  // entry, rounded once, as that entry.
  pil_edit(t.path(), {in_place(face, {{"palette", {{255, 13, 21, 34}}}, {"set", {{3, 3, 255}}}}),
                      in_place(item, {{"true_colour", true}, {"rgb", {{0, 0, 19, 16, 33}}}})});
  const std::vector<std::string> args = {"inject", "--set", "2,3",   "--pictures",
                                         "pics",   "--out", "NEW.0", sample_path()};
  RunResult r = orvalis(args, t.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("portraits: 1 changed, 0 unchanged, 0 refused; rounded down: 0 pixels, 1 "
                       "palette entry\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("items: 1 changed, 0 unchanged, 0 refused; rounded down: 1 pixel, 0 "
                       "palette entries\n"),
            std::string::npos)
      << r.out;
  fs::remove(t.file("NEW.0"));
  std::vector<std::string> strict = args;
  strict.insert(strict.begin() + 1, "--strict");
  r = orvalis(strict, t.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("orvalis: portraits/FACE_001.PNG: refused: 0 pixels and 1 palette entry "
                       "cannot be stored exactly (--strict)\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("orvalis: --strict: 2 pictures refused; NEW.0 not written\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(testing::file_exists(t.file("NEW.0")));
}

// --dry-run says what would change and where, writes no NEW (the manifest,
// asked for, is written), and files extract never writes are named.
TEST(InjectCli, DryRunWritesNothingAndNamesTheRanges) {
  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow";
  TempDir t;
  copy_pictures(t.path(), {"portraits/FACE_001.PNG"});
  pil_edit(t.path(), {in_place("portraits/FACE_001.PNG", {{"bump", {{0, 0}, {47, 47}}}})});
  write_bytes(t.file("pics/portraits/notes.txt"), Bytes{'x'});
  write_bytes(t.file("pics/portraits/FACE_200.PNG"), Bytes{'x'});
  fs::create_directories(t.file("pics/other"));
  const RunResult r = orvalis({"inject", "--dry-run", "--set", "portraits", "--pictures", "pics",
                               "--out", "NEW.0", "--manifest", "m.json", sample_path()},
                              t.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "orvalis: warning: ignored pics/other: extract writes no picture of that name\n"
            "orvalis: warning: ignored pics/portraits/notes.txt: extract writes no picture of "
            "that name\n"
            "orvalis: warning: ignored pics/portraits/FACE_200.PNG: extract writes no picture of "
            "that name\n");
  // FACE_001's pixels from 1024 + 2304 into the portrait block: its first
  // and last pixel, two ranges of one byte.
  const Bytes& data = testing::sample_archive_bytes();
  const uint64_t block = testing::le32(data, 603 * 4);
  const uint64_t first = block + 1024 + 2304, last = first + 2303;
  EXPECT_EQ(r.out,
            "portraits: 1 changed, 0 unchanged, 0 refused\n  portraits/FACE_001.PNG: 2 "
            "ranges, 2 bytes: " +
                std::to_string(first) + " +1, " + std::to_string(last) + " +1\n");
  EXPECT_FALSE(testing::file_exists(t.file("NEW.0")));
  const std::vector<Range> ranges = manifest_ranges(t.file("m.json"));
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].offset, first);
  EXPECT_EQ(ranges[1].offset, last);
}

// NEW naming SOURCE, by its own name, through a link, or as the DATA.0 of a
// folder given as SOURCE, is refused and SOURCE keeps every byte; so are NEW
// naming a folder and NEW in a folder that is not there, before any work.
TEST(InjectCli, NewNamingSourceIsRefused) {
  TempDir t;
  fs::create_directories(t.file("disc"));
  fs::copy_file(sample_path(), t.file("disc/DATA.0"));
  fs::create_symlink(t.file("disc/DATA.0"), t.file("link.0"));
  fs::create_directories(t.file("pics"));
  const Bytes before = testing::read_file(t.file("disc/DATA.0"));
  struct Case {
    std::string out, source;
  };
  const Case cases[] = {{"disc/DATA.0", "disc/DATA.0"},
                        {"link.0", "disc/DATA.0"},
                        {"disc/DATA.0", "disc"},
                        {"disc", "disc/DATA.0"},
                        {"nowhere/NEW.0", "disc/DATA.0"}};
  for (const Case& c : cases) {
    const RunResult r =
        orvalis({"inject", "--pictures", "pics", "--out", c.out, c.source}, t.path());
    EXPECT_EQ(r.status, 2) << c.out << " " << c.source;
    EXPECT_NE(r.err.find("orvalis: --out: " + c.out), std::string::npos) << r.err;
  }
  EXPECT_TRUE(testing::read_file(t.file("disc/DATA.0")) == before);
  EXPECT_EQ(testing::list_dir(t.file("disc")), std::vector<std::string>{"DATA.0"});
}

// --manifest naming SOURCE or NEW, by any path that reaches it (its name
// spelt otherwise, a link to it or to its folder, a hard link, a bind mount;
// NEW there already or not), is refused before any work in inject, inject
// --dry-run and extract, and what it names keeps every byte; so is a manifest
// named as a picture extract writes or as the gallery page. A manifest in a
// set's folder under a name of its own is written.
TEST(InjectCli, AManifestNeverReplacesSourceNewOrAPicture) {
  TempDir t;
  fs::create_directories(t.file("disc"));
  fs::copy_file(sample_path(), t.file("disc/DATA.0"));
  fs::create_symlink(t.file("disc/DATA.0"), t.file("link.0"));
  fs::create_symlink(t.file("disc"), t.file("disc-link"));
  fs::create_hard_link(t.file("disc/DATA.0"), t.file("hard.0"));
  write_bytes(t.file("NEW.0"), Bytes{'n', 'e', 'w'});
  write_bytes(t.file("bound.0"), Bytes{});
  fs::create_directories(t.file("pics"));
  fs::create_directories(t.file("out/items"));
  const Bytes before = testing::read_file(t.file("disc/DATA.0"));
  enum Run { kInject, kDryRun, kExtract };
  struct Case {
    Run run;
    std::string manifest, source;
    std::string is;  // what stderr says the manifest is
    std::vector<std::string> more = {};
    bool bound = false;  // bound.0 is SOURCE bind-mounted
  };
  const std::string source = "SOURCE (disc/DATA.0) itself", fresh = "NEW (fresh.0) itself";
  const Case cases[] = {
      {kInject, "disc/DATA.0", "disc/DATA.0", source},
      {kDryRun, "disc/DATA.0", "disc/DATA.0", source},
      {kExtract, "disc/DATA.0", "disc/DATA.0", source},
      {kInject, "./disc/../disc/DATA.0", "disc", source},
      {kExtract, "disc/DATA.0", "disc", source},
      {kInject, "link.0", "disc/DATA.0", source},
      {kDryRun, "disc-link/DATA.0", "disc/DATA.0", source},
      {kExtract, "disc-link/DATA.0", "disc", source},
      {kInject, "hard.0", "disc/DATA.0", source},
      {kExtract, "hard.0", "disc/DATA.0", source},
      {kInject, "bound.0", "disc/DATA.0", source, {}, true},
      {kExtract, "bound.0", "disc/DATA.0", source, {}, true},
      {kInject, "NEW.0", "disc/DATA.0", "NEW (NEW.0) itself"},
      {kDryRun, "./NEW.0", "disc/DATA.0", "NEW (NEW.0) itself"},
      {kInject, "fresh.0", "disc/DATA.0", fresh},
      {kInject, "disc-link/../fresh.0", "disc/DATA.0", fresh},
      {kExtract, "out/items/ITEM_01.BMP", "disc", "where extract writes a picture of items"},
      {kExtract, "out/items/item_25.bmp", "disc", "where extract writes a picture of items"},
      {kExtract,
       "out/ITEM_01.PNG",
       "disc",
       "where extract writes a picture of items",
       {"--flat", "--format", "png"}},
      {kExtract, "out/index.html", "disc", "where --gallery writes its page", {"--gallery"}},
  };
  const bool can_bind = testing::drive_mapping_available();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.manifest + " " + std::to_string(int(c.run)));
    if (c.bound && !can_bind) continue;
    std::vector<std::string> args;
    if (c.run == kExtract)
      args = {"extract", "-q", "--set", "items", "--out", "out"};
    else
      args = {"inject", "--pictures", "pics", "--out", c.is == fresh ? "fresh.0" : "NEW.0"};
    if (c.run == kDryRun) args.push_back("--dry-run");
    args.insert(args.end(), c.more.begin(), c.more.end());
    args.insert(args.end(), {"--manifest", c.manifest, c.source});
    RunResult r;
    if (c.bound) {
      std::vector<std::string> argv = testing::namespace_prefix();
      argv.insert(argv.end(),
                  {"sh", "-c", "mount --bind disc/DATA.0 bound.0 || exit 125\nexec \"$@\"", "sh",
                   ORVALIS_CLI_BIN});
      argv.insert(argv.end(), args.begin(), args.end());
      r = testing::run(argv, "", t.path());
    } else {
      r = orvalis(args, t.path());
    }
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(r.err, "orvalis: --manifest " + c.manifest + ": is " + c.is +
                         ": the manifest would replace it; name another file\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(testing::read_file(t.file("disc/DATA.0")) == before);
  EXPECT_TRUE(testing::read_file(t.file("NEW.0")) == (Bytes{'n', 'e', 'w'}));
  EXPECT_TRUE(testing::read_file(t.file("bound.0")).empty());
  EXPECT_FALSE(testing::file_exists(t.file("fresh.0")));
  EXPECT_EQ(testing::list_dir(t.file("out/items")), std::vector<std::string>{});

  // Beside the pictures, under a name of its own: written.
  const RunResult beside = orvalis({"extract", "-q", "--set", "items", "--out", "out", "--manifest",
                                    "out/items/manifest.json", "disc"},
                                   t.path());
  EXPECT_EQ(beside.status, 0) << beside.err;
  std::ifstream written(t.file("out/items/manifest.json"));
  EXPECT_EQ(nlohmann::json::parse(written)["files"].size(), 25u);
}

// A SOURCE cut short (in DATA.0's last byte, as a file or a disc image; or
// inside the blocks of two of the title set's three steps): the sets that
// cannot be extracted are said as extract says them, and the status says the
// run is not whole; NEW is written all the same.
TEST(InjectCli, ASourceCutShortSaysTheSetsThatCannotBeExtracted) {
  TempDir t;
  copy_pictures(t.path(), {"portraits/FACE_001.PNG"});
  const Bytes& data = testing::sample_archive_bytes();
  write_bytes(t.file("cut.0"), Bytes(data.begin(), data.end() - 1));
  write_bytes(t.file("titles-cut.0"), Bytes(data.begin(), data.begin() + 54000000));
  const bool xorriso = have({"xorriso", "-version"});
  if (xorriso) {
    fs::create_directories(t.file("disc"));
    fs::copy_file(sample_path(), t.file("disc/DATA.0"));
    ASSERT_EQ(
        testing::run({"xorriso", "-as", "mkisofs", "-quiet", "-o", "cut.iso", "disc"}, "", t.path())
            .status,
        0);
    const RunResult info = orvalis({"info", "cut.iso"}, t.path());
    const size_t from = info.out.find("from block ");
    ASSERT_NE(from, std::string::npos) << info.out;
    fs::resize_file(t.file("cut.iso"),
                    std::stoull(info.out.substr(from + 11)) * 2048 + data.size() - 1);
  }
  struct Case {
    std::string source;
    bool dry_run;
    size_t skipped;  // lines extract says
  };
  const Case cases[] = {{"cut.0", false, 1},
                        {"cut.0", true, 1},
                        {"cut.iso", false, 1},
                        {"cut.iso", true, 1},
                        {"titles-cut.0", false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + (c.dry_run ? " --dry-run" : ""));
    if (c.source == "cut.iso" && !xorriso) continue;
    const RunResult extract = orvalis({"extract", "-q", "--out", "out", c.source}, t.path());
    EXPECT_EQ(extract.status, 1);
    EXPECT_EQ(std::count(extract.err.begin(), extract.err.end(), '\n'), long(c.skipped));
    EXPECT_NE(extract.err.find("orvalis: field: skipped: "), std::string::npos) << extract.err;
    const std::string out = "NEW-" + c.source;
    std::vector<std::string> args = {"inject", "--pictures", "pics", "--out", out, c.source};
    if (c.dry_run) args.insert(args.begin() + 1, "--dry-run");
    const RunResult r = orvalis(args, t.path());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, extract.err);
    EXPECT_EQ(testing::file_exists(t.file(out)), !c.dry_run);
    fs::remove_all(t.file("out"));
    fs::remove(t.file(out));
  }
}

// Every picture of the sample changed (those of the random-pixel sample,
// which has its layout): NEW and the report are the same whatever the
// number of workers, and when NEW is made on another file system (tmpfs,
// where the copy cannot be made by copy_file_range and the patches are
// stored into the file's pages).
TEST(InjectCli, TheNumberOfJobsChangesNothing) {
  TempDir t;
  builder::set_random_pixels(1);
  builder::ArchiveBuilder random;
  builder::build_sample(random);
  builder::set_random_pixels(0);
  random.write(t.file("random.0"));
  const RunResult extracted =
      orvalis({"extract", "--quiet", "--out", "pics", t.file("random.0")}, t.path());
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  std::vector<std::pair<std::string, std::string>> cases;  // jobs, folder
  for (const std::string jobs : {"1", "3", ""}) cases.push_back({jobs, t.file("jobs" + jobs)});
  std::string shm;  // a folder of the test's own there, removed at the end
  struct Remove {
    const std::string& path;
    ~Remove() {
      std::error_code ec;
      if (!path.empty()) fs::remove_all(path, ec);
    }
  } remove{shm};
  struct stat here, there;
  char name[] = "/dev/shm/orvalis-test-XXXXXX";
  if (::stat(t.path().c_str(), &here) == 0 && ::stat("/dev/shm", &there) == 0 &&
      here.st_dev != there.st_dev && ::mkdtemp(name) != nullptr) {
    shm = name;
    for (const std::string jobs : {"1", ""}) cases.push_back({jobs, shm + "/jobs" + jobs});
  }
  std::vector<RunResult> runs;
  std::vector<Bytes> made;
  for (const auto& [jobs, folder] : cases) {
    fs::create_directory(folder);
    std::vector<std::string> args = {"inject", "--pictures", t.file("pics"), "--out", "NEW.0"};
    if (!jobs.empty()) args.insert(args.end(), {"--jobs", jobs});
    args.push_back(sample_path());
    runs.push_back(orvalis(args, folder));
    ASSERT_EQ(runs.back().status, 0) << folder << runs.back().err;
    made.push_back(testing::read_file(folder + "/NEW.0"));
  }
  // On ramfs, in a mount namespace of its own: neither tmpfs nor ext4, so the
  // patches go in with writes.
  fs::create_directory(t.file("ramfs"));
  fs::create_directory(t.file("kept"));
  std::vector<std::string> argv = testing::namespace_prefix();
  argv.insert(argv.end(),
              {"sh", "-c",
               "mount -t ramfs orvalis-ramfs \"$1\" || exit 125\ncd \"$1\" || exit 125\n"
               "shift 2\n\"$@\"\nstatus=$?\ncp NEW.0 \"$OLDPWD\" 2>/dev/null\nexit $status\n",
               "sh", t.file("ramfs"), t.file("kept"), ORVALIS_CLI_BIN, "inject", "--pictures",
               t.file("pics"), "--out", "NEW.0", sample_path()});
  const RunResult on_ramfs = testing::run(argv, "", t.file("kept"));
  if (on_ramfs.status != 125) {
    ASSERT_EQ(on_ramfs.status, 0) << on_ramfs.err;
    runs.push_back(on_ramfs);
    made.push_back(testing::read_file(t.file("kept/NEW.0")));
  }
  EXPECT_NE(runs[0].out.find("NEW.0: 1,201 pictures changed"), std::string::npos) << runs[0].out;
  for (size_t i = 1; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].out, runs[0].out);
    EXPECT_EQ(runs[i].err, runs[0].err);
    EXPECT_TRUE(made[i] == made[0]) << "NEW differs with job count " << i;
  }
}

// Stopped by a signal at any moment, a run leaves either a whole, verified
// NEW or nothing at all: no NEW, no temporary file.
TEST(InjectCli, AnInterruptedRunLeavesNothing) {
  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow";
  TempDir t;
  copy_pictures(t.path(), {"events/EV001.PNG"});
  pil_edit(t.path(), {in_place("events/EV001.PNG", {{"bump", {{0, 0}}}})});
  const std::vector<std::string> before = testing::list_dir(t.path());
  std::vector<std::string> with_new = before;
  with_new.push_back("NEW.0");
  std::sort(with_new.begin(), with_new.end());
  // What a whole run names NEW.0; a signal that comes after the naming still
  // ends the process by the signal, and leaves that.
  const auto whole =
      orvalis({"inject", "--pictures", t.file("pics"), "--out", t.file("NEW.0"), sample_path()});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const testing::Bytes whole_new = testing::read_file(t.file("NEW.0"));
  int interrupted = 0;
  for (int delay_us : {0, 2000, 5000, 10000, 20000, 40000, 80000, 160000}) {
    fs::remove(t.file("NEW.0"));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(t.path().c_str()) != 0) _exit(99);
      const int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execl(ORVALIS_CLI_BIN, ORVALIS_CLI_BIN, "inject", "--pictures", "pics", "--out", "NEW.0",
            sample_path().c_str(), static_cast<char*>(nullptr));
      _exit(98);
    }
    usleep(useconds_t(delay_us));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<std::string> left = testing::list_dir(t.path());
    if (WIFSIGNALED(status)) {
      ++interrupted;
      if (left == with_new) {
        EXPECT_TRUE(testing::read_file(t.file("NEW.0")) == whole_new) << delay_us;
      } else {
        EXPECT_EQ(left, before) << delay_us;
      }
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      EXPECT_EQ(left, with_new) << delay_us;
    }
  }
  EXPECT_GT(interrupted, 0);
}

// Pictures extracted with --pal0 (palette entry 0 as 01 01 01) come back
// unchanged with --pal0; without it, entry 0 counts as an edit.
TEST(InjectCli, Pal0PicturesComeBackUnchangedWithPal0) {
  TempDir t;
  extract_png(t.path(), sample_path(), "pics", {"--set", "items", "--pal0"});
  const std::vector<std::string> args = {"inject", "--dry-run", "--set", "items",      "--pictures",
                                         "pics",   "--out",     "NEW.0", sample_path()};
  std::vector<std::string> with = args;
  with.insert(with.begin() + 1, "--pal0");
  RunResult r = orvalis(with, t.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "items: 0 changed, 25 unchanged, 0 refused\n"
            "nothing to change: every picture is as SOURCE has it\n");
  // Without --pal0 the 01 01 01 of entry 0 is a colour the user gave: each
  // icon's entry 0, which only that icon shows, is recoloured so.
  r = orvalis(args, t.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("items: 25 changed, 0 unchanged, 0 refused; rounded down: 0 pixels, 25 "
                        "palette entries\n",
                        0),
            0u)
      << r.out;
}

}  // namespace
}  // namespace orvalis
#endif
