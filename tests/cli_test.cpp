// The command-line tool as a user runs it: the real binary on builder
// archives, on folders and on ISO 9660 images made by xorriso; its files read
// back by Pillow and pngcheck. Only in builds with the command-line tool.
#ifdef ORVALIS_CLI_BIN
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/find_disc.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "extract/archive.h"
#include "gallery/gallery.h"
#include "tests/support/cli_support.h"
#include "tests/support/test_support.h"
#include "tools/builder/archive_builder.h"
#include "tools/builder/portrait_blocks.h"
#include "tools/builder/sample.h"
#include "tools/builder/title_blocks.h"

namespace orvalis {
namespace {

using testing::orvalis;
using testing::write_bytes;

namespace fs = std::filesystem;
using gallery::with_commas;
using testing::Bytes;
using testing::RunResult;
using testing::TempDir;
using Tree = std::map<std::string, Bytes>;

const Bytes& sample_bytes() {
  static const Bytes bytes = [] {
    builder::ArchiveBuilder archive;
    builder::build_sample(archive);
    return archive.bytes();
  }();
  return bytes;
}

// A disc folder: DATA.0 at the root with other files beside it and below it.
void make_disc_folder(const std::string& dir, const Bytes& archive) {
  fs::create_directories(dir + "/MOVIE");
  write_bytes(dir + "/DATA.0", archive);
  write_bytes(dir + "/AAAA.BIN", Bytes(5000, 0x5A));
  write_bytes(dir + "/SYSTEM.CNF", Bytes{'B', 'O', 'O', 'T', '\n'});
  write_bytes(dir + "/MOVIE/OPEN.PSS", Bytes(3000, 0x11));
}

bool xorriso_available() {
  static const bool found = testing::run({"xorriso", "-version"}, "", "/").status == 0;
  return found;
}

void make_image(const std::string& folder, const std::string& image) {
  const RunResult r =
      testing::run({"xorriso", "-as", "mkisofs", "-quiet", "-o", image, folder}, "", "/");
  ASSERT_EQ(r.status, 0) << r.err;
}

std::set<std::string> set_folders(const Tree& t) {
  std::set<std::string> sets;
  for (const auto& [path, bytes] : t) sets.insert(path.substr(0, path.find('/')));
  return sets;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

// The sample extracted from its file, once: what every other source must give.
const Tree& sample_tree() {
  static const Tree t = [] {
    TempDir work;
    write_bytes(work.file("DATA.0"), sample_bytes());
    const RunResult r = orvalis({"extract", "-q", "--out", work.file("out"), work.file("DATA.0")});
    EXPECT_EQ(r.status, 0) << r.err;
    return testing::files_below(work.file("out"));
  }();
  return t;
}

TEST(Cli, ImageFolderAndFileGiveTheSameFiles) {
  if (!xorriso_available()) GTEST_SKIP() << "xorriso is not installed";
  TempDir work;
  make_disc_folder(work.file("disc"), sample_bytes());
  make_image(work.file("disc"), work.file("disc.iso"));
  // The image is known by its content: a name that says nothing changes nothing.
  fs::copy_file(work.file("disc.iso"), work.file("backup.dat"));

  const Tree& expected = sample_tree();
  ASSERT_FALSE(expected.empty());
  EXPECT_GE(set_folders(expected).size(), 2u);
  for (const char* source : {"disc", "disc/DATA.0", "disc.iso", "backup.dat"}) {
    SCOPED_TRACE(source);
    const std::string out = work.file(std::string("out-") + fs::path(source).filename().string());
    const RunResult r = orvalis({"extract", "-q", "--out", out, work.file(source)});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(testing::files_below(out) == expected);
  }
}

// An ISO 9660 image written here, byte by byte, because no tool at hand
// splits a file of less than 4 GiB into extents: DATA.0 in three extents,
// stored on the image in reverse order with a gap, as a 4 GiB file would be
// stored in order.
void put_both16(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8), b[at + 2] = uint8_t(v >> 8),
  b[at + 3] = uint8_t(v);
}
void put_both32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b[at + size_t(i)] = uint8_t(v >> (8 * i));
    b[at + 7 - size_t(i)] = uint8_t(v >> (8 * i));
  }
}
void put_record(Bytes& b, size_t at, uint32_t lsn, uint32_t size, uint8_t flags,
                const std::string& name) {
  const size_t length = (33 + name.size() + 1) & ~size_t(1);
  b[at] = uint8_t(length);
  put_both32(b, at + 2, lsn);
  put_both32(b, at + 10, size);
  b[at + 18] = 120, b[at + 19] = 1, b[at + 20] = 1;  // 2020-01-01
  b[at + 25] = flags;
  put_both16(b, at + 28, 1);
  b[at + 32] = uint8_t(name.size());
  std::memcpy(&b[at + 33], name.data(), name.size());
}

Bytes multi_extent_image(const Bytes& data, size_t cut1, size_t cut2) {
  constexpr size_t kBlock = 2048;
  const size_t parts[3][2] = {{0, cut1}, {cut1, cut2}, {cut2, data.size()}};
  // Blocks: 16 PVD, 17 terminator, 18 root, then part 3, a gap, part 2, part 1.
  uint32_t lsn[3];
  uint32_t next = 19;
  for (int i = 2; i >= 0; --i) {
    lsn[i] = next;
    next += uint32_t((parts[i][1] - parts[i][0] + kBlock - 1) / kBlock) + (i == 2 ? 3 : 0);
  }
  Bytes image(size_t(next) * kBlock, 0);
  uint8_t* pvd = &image[16 * kBlock];
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  pvd[6] = 1;
  std::memset(pvd + 8, ' ', 64);  // system and volume identifiers
  put_both32(image, 16 * kBlock + 80, next);
  put_both16(image, 16 * kBlock + 120, 1);
  put_both16(image, 16 * kBlock + 124, 1);
  put_both16(image, 16 * kBlock + 128, kBlock);
  put_record(image, 16 * kBlock + 156, 18, kBlock, 0x02, std::string(1, '\0'));
  pvd[881] = 1;
  uint8_t* end = &image[17 * kBlock];
  end[0] = 255;
  std::memcpy(end + 1, "CD001", 5);
  end[6] = 1;

  size_t at = 18 * kBlock;
  put_record(image, at, 18, kBlock, 0x02, std::string(1, '\0'));
  at += image[at];
  put_record(image, at, 18, kBlock, 0x02, std::string(1, '\1'));
  at += image[at];
  for (int i = 0; i < 3; ++i) {
    put_record(image, at, lsn[i], uint32_t(parts[i][1] - parts[i][0]), i < 2 ? 0x80 : 0,
               "DATA.0;1");
    at += image[at];
  }
  for (int i = 0; i < 3; ++i)
    std::memcpy(&image[size_t(lsn[i]) * kBlock], &data[parts[i][0]], parts[i][1] - parts[i][0]);
  return image;
}

TEST(Cli, FollowsTheExtentsOfAFileStoredInSeveralPieces) {
  TempDir work;
  const Bytes data = sample_bytes();
  // Cuts on block boundaries, as the format asks of all extents but the last;
  // the first one falls inside the portrait block.
  const size_t cut1 = 20 * 2048, cut2 = (data.size() / 2048 / 2) * 2048;
  ASSERT_LT(cut2, data.size());
  write_bytes(work.file("split.iso"), multi_extent_image(data, cut1, cut2));

  if (xorriso_available()) {
    // An independent reader of ISO 9660 sees DATA.0 whole in this image.
    const RunResult x = testing::run({"xorriso", "-osirrox", "on", "-indev", work.file("split.iso"),
                                      "-extract", "/DATA.0", work.file("copy.0")},
                                     "", "/");
    ASSERT_EQ(x.status, 0) << x.err;
    ASSERT_TRUE(testing::read_file(work.file("copy.0")) == data);
  }
  const RunResult r = orvalis({"extract", "-q", "--out", work.file("out"), work.file("split.iso")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(testing::files_below(work.file("out")) == sample_tree());
  const RunResult info = orvalis({"info", work.file("split.iso")});
  EXPECT_NE(info.out.find("in 3 extents"), std::string::npos) << info.out;
}

struct Unusable {
  const char* what;
  std::vector<std::string> args;  // "@" stands for the work folder
  const char* message;            // a part of what stderr must say
};

TEST(Cli, UsageErrorsAndUnusableSourcesEndWithStatusTwo) {
  TempDir work;
  write_bytes(work.file("DATA.0"), sample_bytes());
  Bytes noise(200000);
  uint32_t state = 12345;
  for (uint8_t& b : noise) b = uint8_t((state = state * 1103515245 + 12345) >> 16);
  write_bytes(work.file("noise.bin"), noise);
  write_bytes(work.file("short.0"), Bytes(sample_bytes().begin(), sample_bytes().begin() + 1000));
  fs::create_directories(work.file("empty"));
  if (xorriso_available()) {
    fs::create_directories(work.file("other/GAME"));
    write_bytes(work.file("other/GAME/DATA.0"), sample_bytes());  // not at the root
    write_bytes(work.file("other/SLUS.001"), Bytes(100, 1));
    make_image(work.file("other"), work.file("other.iso"));
    fs::create_directories(work.file("fake"));
    write_bytes(work.file("fake/DATA.0"), noise);
    make_image(work.file("fake"), work.file("fake.iso"));
  }
  const std::vector<Unusable> cases = {
      {"no subcommand", {}, "A subcommand is required"},
      {"unknown subcommand", {"unpack", "@/DATA.0"}, "unknown command 'unpack'"},
      {"no source, no disc mounted", {"extract"}, "SOURCE not given, and none of the"},
      {"two sources", {"extract", "@/DATA.0", "@/DATA.0"}, "not expected"},
      {"unknown option", {"extract", "--colour", "@/DATA.0"}, "--colour"},
      {"unknown set number", {"extract", "--set", "9", "@/DATA.0"}, "'9' is no picture set"},
      {"unknown set name", {"list", "--set", "portraits,faces", "@/DATA.0"}, "'faces'"},
      {"empty set list", {"extract", "--set", "", "@/DATA.0"}, "'' is no picture set"},
      {"unknown format", {"extract", "--format", "gif", "@/DATA.0"}, "gif"},
      {"no jobs", {"extract", "--jobs", "0", "@/DATA.0"}, "--jobs"},
      {"jobs not a number", {"extract", "--jobs", "many", "@/DATA.0"}, "--jobs"},
      {"missing source", {"extract", "@/nothing.iso"}, "nothing.iso: no such file or folder"},
      {"folder without DATA.0", {"extract", "@/empty"}, "empty: the folder holds no DATA.0"},
      {"random bytes", {"extract", "@/noise.bin"}, "noise.bin: not the game's archive"},
      {"random bytes, info", {"info", "@/noise.bin"}, ""},
      {"too short for a directory", {"list", "@/short.0"}, "holds 250 of the 688 entries"},
      {"image without DATA.0 at its root",
       {"extract", "@/other.iso"},
       "other.iso: an ISO 9660 image without DATA.0 at its root"},
      {"image without DATA.0, info", {"info", "@/other.iso"}, "without DATA.0 at its root"},
      {"image whose DATA.0 is something else", {"extract", "@/fake.iso"}, "not the game's archive"},
  };
  for (const Unusable& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args;
    bool needs_image = false;
    for (const std::string& a : c.args) {
      args.push_back(a[0] == '@' ? work.path() + a.substr(1) : a);
      needs_image |= a.find(".iso") != std::string::npos && a != "@/nothing.iso";
    }
    if (needs_image && !xorriso_available()) continue;
    const RunResult r = orvalis(args, work.path());
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(work.file("portraits")));
  }
}

// A large file of other data: its first 40960 bytes are 10240 non-zero
// words that all point inside it, as a program binary's may, and every
// picture set's blocks lie inside it. Only the markers tell it apart.
Bytes program_like_file(size_t size) {
  Bytes b(size);
  uint32_t state = 2463534242u;
  auto next = [&state] { return state ^= state << 13, state ^= state >> 17, state ^= state << 5; };
  for (size_t at = 0; at < 40960; at += 4) {
    const uint32_t word = 40960 + next() % uint32_t(size - 40960);
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(word >> (8 * i));
  }
  for (size_t at = 40960; at < size; ++at) b[at] = uint8_t(next());
  return b;
}

TEST(Cli, OnlyTheGamesArchiveIsTakenForIt) {
  TempDir work;
  write_bytes(work.file("program.bin"), program_like_file(24 << 20));
  const std::string screen = "the title scan's screen marker (50 50 01 40 00 F0): ";
  const std::string field = "the field icon marker (00 00 88 96 80 88 91 10): ";
  for (const char* command : {"info", "list", "extract"}) {
    SCOPED_TRACE(command);
    const bool info = std::string(command) == "info";
    std::vector<std::string> args = {command, work.file("program.bin")};
    if (std::string(command) == "extract")
      args.insert(args.begin() + 1, {"--out", work.file("out")});
    const RunResult r = orvalis(args);
    EXPECT_EQ(r.status, 2) << r.err;
    const std::string text = info ? r.out : r.err;
    EXPECT_NE(text.find("not the game's archive"), std::string::npos) << text;
    EXPECT_NE(text.find(screen + "not at any of the even offsets"), std::string::npos) << text;
    EXPECT_NE(text.find(field + "not at any of the even offsets"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(work.file("out")));
    if (!info) continue;
    // The verdict first, the evidence under it.
    const std::vector<std::string> rows = lines(r.out);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0].rfind("verdict:    not the game's archive", 0), 0u) << r.out;
    EXPECT_EQ(rows[1].rfind("evidence:   " + screen, 0), 0u) << r.out;
    EXPECT_EQ(rows[2].rfind("            " + field, 0), 0u) << r.out;
  }
  // --force takes it, says so, and extracts what can be extracted.
  const RunResult forced =
      orvalis({"extract", "-q", "--force", "--out", work.file("out"), work.file("program.bin")});
  EXPECT_NE(forced.status, 2) << forced.err;
  EXPECT_EQ(lines(forced.err).at(0),
            "orvalis: --force: " + work.file("program.bin") +
                " shows none of the game's markers; extracting what can be extracted anyway");
  EXPECT_TRUE(fs::exists(work.file("out")));
}

// Cut short right after the title scan's screen marker: the field icon
// window is gone, and one marker suffices.
TEST(Cli, ACopyCutShortAfterOneMarkerIsStillTheArchive) {
  builder::ArchiveBuilder archive;
  builder::build_sample(archive);
  const Bytes& full = sample_bytes();
  const Bytes& marker = builder::scan_shape(builder::ScanKind::screen).marker;
  const auto window = full.begin() + long(archive.entry(builder::kScanEntry) + builder::kScanSkip);
  const size_t at =
      size_t(std::search(window, full.end(), marker.begin(), marker.end()) - full.begin());
  ASSERT_LT(at, full.size());
  TempDir work;
  write_bytes(work.file("DATA.0"), Bytes(full.begin(), full.begin() + long(at + marker.size())));

  const RunResult info = orvalis({"info", work.file("DATA.0")});
  EXPECT_EQ(info.status, 1) << info.out << info.err;
  const std::vector<std::string> rows = lines(info.out);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0].rfind("verdict:    the game's DATA.0, incomplete", 0), 0u) << info.out;
  std::string at_text = std::to_string(at);  // with commas, as the tool writes numbers
  for (size_t comma = at_text.size(); comma > 3;) at_text.insert(comma -= 3, ",");
  EXPECT_NE(rows[1].find("screen marker (50 50 01 40 00 F0): found at byte " + at_text + ","),
            std::string::npos)
      << info.out;
  EXPECT_NE(rows[2].find("field icon marker (00 00 88 96 80 88 91 10): not there"),
            std::string::npos)
      << info.out;

  const RunResult r = orvalis({"extract", "-q", "--out", work.file("out"), work.file("DATA.0")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err.find(work.file("DATA.0") + ": not the game's archive"), std::string::npos)
      << r.err;
  EXPECT_EQ(testing::list_dir(work.file("out/portraits")).size(), 140u);
}

// Cut short before the places of both markers (a bad rip ending at 30 MB),
// a copy is said to end there, and --force extracts what is in it.
TEST(Cli, ACopyCutShortBeforeBothMarkersIsSaidToEndThere) {
  constexpr size_t kCut = 30000000;
  TempDir work;
  write_bytes(work.file("cut.0"), Bytes(sample_bytes().begin(), sample_bytes().begin() + kCut));
  fs::create_directories(work.file("pics"));
  if (xorriso_available()) {
    make_disc_folder(work.file("disc"), sample_bytes());
    make_image(work.file("disc"), work.file("cut.iso"));
    const RunResult info = orvalis({"info", work.file("cut.iso")});
    const size_t from = info.out.find("from block ");
    ASSERT_NE(from, std::string::npos) << info.out;
    fs::resize_file(work.file("cut.iso"), std::stoull(info.out.substr(from + 11)) * 2048 + kCut);
  }
  const std::string force = ": if it is a copy cut short, `--force` extracts what is in it";
  const std::string file =
                        ": not the game's archive: the file ends at 30,000,000 bytes, before "
                        "the places of both markers",
                    image =
                        " (DATA.0 on the image): not the game's archive: the image ends after "
                        "30,000,000 bytes of DATA.0, before the places of both markers";
  struct Case {
    std::vector<std::string> args;  // SOURCE last
    std::string first;              // the first line said, after SOURCE's name
  };
  const Case cases[] = {
      {{"extract", "--out", "@/out", "@/cut.0"}, file + force},
      {{"list", "@/cut.0"}, file + force},
      {{"inject", "--pictures", "@/pics", "--out", "@/NEW.0", "@/cut.0"}, file + force},
      {{"extract", "--out", "@/out", "@/cut.iso"}, image + force},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a[0] == '@' ? work.path() + a.substr(1) : a);
    SCOPED_TRACE(args[0] + " " + args.back());
    if (args.back().find(".iso") != std::string::npos && !xorriso_available()) continue;
    const RunResult r = orvalis(args);
    EXPECT_EQ(r.status, 2) << r.err;
    const std::vector<std::string> said = lines(r.err);
    ASSERT_EQ(said.size(), 4u) << r.err;
    EXPECT_EQ(said[0], "orvalis: " + args.back() + c.first);
    EXPECT_EQ(said[3], "orvalis:   nothing was written");
  }
  EXPECT_FALSE(fs::exists(work.file("out")));
  EXPECT_FALSE(fs::exists(work.file("NEW.0")));
  const RunResult info = orvalis({"info", work.file("cut.0")});
  EXPECT_EQ(info.status, 2);
  EXPECT_EQ(lines(info.out).at(0),
            "verdict:    " + file.substr(2) +
                ": if it is a copy cut short, `orvalis extract --force` extracts what is in it");
  const RunResult forced =
      orvalis({"extract", "-q", "--force", "--out", work.file("out"), work.file("cut.0")});
  EXPECT_EQ(forced.status, 1) << forced.err;
  EXPECT_EQ(testing::list_dir(work.file("out/portraits")).size(), 140u);
}

// Options as people type them: each spelling gives what the canonical one
// gives; each mistake is said on lines that start with "orvalis:" and end
// with where to read more.
TEST(Cli, OptionsAsPeopleTypeThem) {
  TempDir work;
  write_bytes(work.file("DATA.0"), sample_bytes());
  fs::create_directories(work.file("empty/portraits"));
  const std::string data = work.file("DATA.0");
  struct Same {
    std::vector<std::string> typed, canonical;  // list options
  };
  const Same same[] = {
      {{"--set", "PORTRAITS"}, {"--set", "portraits"}},
      {{"--set", "Portraits,ITEMS"}, {"--set", "2,3"}},
      {{"--set", "1-3"}, {"--set", "events,portraits,items"}},
      {{"--set", "2, items"}, {"--set", "portraits,items"}},
      {{"--set", " 6 ,7-8"}, {"--set", "field,soldiers,generals"}},
      {{"--set", "3", "--format", "PNG"}, {"--set", "3", "--format", "png"}},
      {{"--set", "3", "--format", "Bmp"}, {"--set", "3"}},
  };
  for (const Same& c : same) {
    std::vector<std::string> a = {"list"}, b = {"list"};
    a.insert(a.end(), c.typed.begin(), c.typed.end());
    b.insert(b.end(), c.canonical.begin(), c.canonical.end());
    a.push_back(data);
    b.push_back(data);
    const RunResult typed = orvalis(a), canonical = orvalis(b);
    SCOPED_TRACE(c.typed[1]);
    EXPECT_EQ(typed.status, 0) << typed.err;
    EXPECT_EQ(typed.err, "");
    EXPECT_FALSE(canonical.out.empty());
    EXPECT_EQ(typed.out, canonical.out);
  }

  struct Said {
    std::vector<std::string> args;  // "@" stands for the work folder
    int status;
    std::string err;  // the whole of standard error
  };
  const std::string sets =
      "the sets are 1 events, 2 portraits, 3 items, 4 titles, 5 battle, 6 field, 7 soldiers, "
      "8 generals, or all, or a range such as 1-3";
  const Said said[] = {
      {{"list", "--set", "faces", "@/DATA.0"},
       2,
       "orvalis: --set: 'faces' is no picture set; " + sets + "; see `orvalis list --help`\n"},
      {{"list", "--set", "portrait", "@/DATA.0"},
       2,
       "orvalis: --set: 'portrait' is no picture set (did you mean portraits?); " + sets +
           "; see `orvalis list --help`\n"},
      {{"extract", "--set", "items, Genrals", "@/DATA.0"},
       2,
       "orvalis: --set: ' Genrals' is no picture set (did you mean generals?); " + sets +
           "; see `orvalis extract --help`\n"},
      {{"inject", "--set", "soldier", "--pictures", "@", "--out", "@/NEW.0", "@/DATA.0"},
       2,
       "orvalis: --set: 'soldier' is no picture set (did you mean soldiers?); " + sets +
           "; see `orvalis inject --help`\n"},
      {{"extract", "--set", "3-1", "@/DATA.0"},
       2,
       "orvalis: --set: '3-1' is no picture set; " + sets + "; see `orvalis extract --help`\n"},
      {{"extract", "--fromat", "png", "@/DATA.0"},
       2,
       "orvalis: unknown option '--fromat' (did you mean --format?); see `orvalis extract "
       "--help`\n"},
      {{"list", "--transparant", "@/DATA.0"},
       2,
       "orvalis: unknown option '--transparant' (did you mean --transparent?); see `orvalis list "
       "--help`\n"},
      {{"extract", "--colour", "@/DATA.0"},
       2,
       "orvalis: unknown option '--colour'; see `orvalis extract --help`\n"},
      {{"extract", "--jobs", "0", "@/DATA.0"},
       2,
       "orvalis: --jobs: Value 0 not in range 1 to 1024; see `orvalis extract --help`\n"},
      {{}, 2, "orvalis: A subcommand is required; see `orvalis --help`\n"},
      {{"unpack"},
       2,
       "orvalis: unknown command 'unpack' (commands: extract, list, info, gallery, inject, sets, "
       "diff, verify); see "
       "`orvalis --help`\n"},
      {{"gallery", "@/empty"},
       2,
       "orvalis: gallery: @/empty holds no pictures (BMP or PNG files, in set folders or beside "
       "the page); no page written\n"},
      {{"extract", "-q", "--set", "3", "--transparent", "--out", "@/out1", "@/DATA.0"},
       0,
       "orvalis: warning: --transparent has no effect on BMP output (PNG only)\n"},
      {{"extract", "-q", "--set", "3", "--png-level", "9", "--out", "@/out2", "@/DATA.0"},
       0,
       "orvalis: warning: --png-level has no effect on BMP output (PNG only)\n"},
      {{"extract", "-q", "--set", "3", "--format", "PNG", "--png-level", "9", "--transparent",
        "--out", "@/out3", "@/DATA.0"},
       0,
       ""},
  };
  for (const Said& c : said) {
    std::vector<std::string> args;
    auto fill = [&work](std::string text) {
      for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1))
        text.replace(at, 1, work.path());
      return text;
    };
    for (const std::string& a : c.args) args.push_back(fill(a));
    const RunResult r = orvalis(args);
    SCOPED_TRACE(c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, fill(c.err));
  }
  EXPECT_FALSE(fs::exists(work.file("empty/index.html")));
  EXPECT_EQ(testing::list_dir(work.file("out3/items")).size(), 25u);

  // Help fits 80 columns.
  for (const char* command : {"", "extract", "list", "info", "gallery", "inject"}) {
    std::vector<std::string> args = {"--help"};
    if (command[0] != '\0') args.insert(args.begin(), command);
    const RunResult help = orvalis(args);
    EXPECT_EQ(help.status, 0) << command;
    for (const std::string& line : lines(help.out)) EXPECT_LE(line.size(), 80u) << line;
    // Every --set takes ranges, and says so.
    std::string words;
    std::istringstream in(help.out);
    for (std::string word; in >> word;) words += word + " ";
    const bool has_set = words.find("--set ") != std::string::npos;
    EXPECT_EQ(
        words.find("--set TEXT=all Sets to take: all, or menu numbers, ranges (1-3) and names "
                   "separated by commas (1 events, 2 portraits,") != std::string::npos,
        has_set)
        << help.out;
  }
}

TEST(Cli, HelpOnEverySubcommandAndVersion) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"extract", "--help"}, {"list", "--help"}, {"info", "--help"}}) {
    const RunResult r = orvalis(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_NE(r.out.find("Usage:"), std::string::npos) << r.out;
  }
  // A subcommand's own help starts with its description across the width,
  // though its line in the tool's list is wrapped to the description column.
  const RunResult inject = orvalis({"inject", "--help"});
  EXPECT_EQ(inject.out.substr(0, inject.out.find('\n')),
            "Put edited pictures back into a copy of DATA.0 or of the disc image");
  // Commands that take no SOURCE do not end with the tool's words on it.
  for (const char* command : {"sets", "gallery"}) {
    const RunResult help = orvalis({command, "--help"});
    EXPECT_EQ(help.out.find("SOURCE"), std::string::npos) << help.out;
  }
  const RunResult v = orvalis({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "orvalis 1.01\n");
}

TEST(Cli, PngPixelsAreTheBmpPixels) {
  if (testing::pillow_python().empty()) GTEST_SKIP() << "no Python with Pillow";
  TempDir work;
  write_bytes(work.file("DATA.0"), sample_bytes());
  const RunResult r =
      orvalis({"extract", "-q", "--format", "png", "--out", work.file("png"), work.file("DATA.0")});
  ASSERT_EQ(r.status, 0) << r.err;
  const Tree png = testing::files_below(work.file("png"));
  const Tree& bmp = sample_tree();
  ASSERT_EQ(png.size(), bmp.size());
  const RunResult b = orvalis({"extract", "-q", "--out", work.file("bmp"), work.file("DATA.0")});
  ASSERT_EQ(b.status, 0) << b.err;
  std::vector<std::string> argv = {testing::pillow_python(),
                                   ORVALIS_SOURCE_DIR "/tests/support/pil_compare.py"};
  std::vector<std::string> names;
  for (const auto& [path, bytes] : bmp) {
    const std::string stem = path.substr(0, path.size() - 4);
    ASSERT_EQ(png.count(stem + ".PNG"), 1u) << path;
    names.push_back(stem);
    argv.push_back(work.file("bmp/" + stem + ".BMP"));
    argv.push_back(work.file("png/" + stem + ".PNG"));
  }
  const std::vector<std::string> verdicts = lines(testing::run(argv, "", "/").out);
  ASSERT_EQ(verdicts.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    // Paletted pictures stay paletted, 24-bit ones become RGB.
    const std::string mode = verdicts[i].substr(verdicts[i].rfind(' ') + 1);
    EXPECT_EQ(verdicts[i], "same " + mode + " " + mode) << names[i];
    EXPECT_TRUE(mode == "P" || mode == "RGB") << names[i];
  }
}

std::string text_of(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

nlohmann::json json_of(const std::string& text) {
  return nlohmann::json::parse(text, nullptr, false);
}

// The ways a run's files are written: one decoder beside a writer; 8
// decoders beside writers, on a machine of more processors; 8 decoders on
// one processor, each writing its own files, as with as many jobs as
// processors.
struct JobsRun {
  const char* name;
  std::vector<std::string> prefix;  // runs the tool
  const char* jobs;
};
std::vector<JobsRun> runs_of_jobs() {
  cpu_set_t mine;
  std::string first = "0";
  if (sched_getaffinity(0, sizeof mine, &mine) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &mine)) {
        first = std::to_string(c);
        break;
      }
  return {{"1 job", {ORVALIS_CLI_BIN}, "1"},
          {"8 jobs", {ORVALIS_CLI_BIN}, "8"},
          {"8 jobs on one processor", {"taskset", "-c", first, ORVALIS_CLI_BIN}, "8"}};
}
RunResult run_with(const JobsRun& how, const std::vector<std::string>& args,
                   const std::string& cwd) {
  std::vector<std::string> argv = how.prefix;
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::run(argv, "", cwd);
}

TEST(Cli, OneJobAndEightJobsWriteTheSameFilesAndManifest) {
  TempDir work;
  write_bytes(work.file("DATA.0"), sample_bytes());
  const std::vector<JobsRun> ways = runs_of_jobs();
  std::vector<std::string> logs(ways.size());
  std::vector<Tree> trees(ways.size());
  std::vector<nlohmann::json> manifests(ways.size());
  for (size_t i = 0; i < ways.size(); ++i) {
    SCOPED_TRACE(ways[i].name);
    const std::string out = work.file("out" + std::to_string(i));
    const RunResult r =
        run_with(ways[i],
                 {"extract", "--jobs", ways[i].jobs, "--format", "png", "--manifest",
                  work.file("manifest.json"), "--out", "out", "DATA.0"},
                 work.path());
    ASSERT_EQ(r.status, 0) << r.err;
    fs::rename(work.file("out"), out);
    logs[i] = r.err;
    trees[i] = testing::files_below(out);
    manifests[i] = json_of(text_of(testing::read_file(work.file("manifest.json"))));
  }
  EXPECT_FALSE(trees[0].empty());
  for (size_t i = 1; i < ways.size(); ++i) {
    SCOPED_TRACE(ways[i].name);
    EXPECT_TRUE(trees[0] == trees[i]);
    EXPECT_EQ(manifests[0], manifests[i]);
    // Off a terminal, one line per file in the same order whatever the jobs.
    EXPECT_EQ(logs[0], logs[i]);
  }
  EXPECT_EQ(lines(logs[0]).size(), trees[0].size());
  EXPECT_EQ(manifests[0]["files"].size(), trees[0].size());
}

// The event pictures are decoded in parts side by side when there are jobs
// for it; a failure inside them ends the set as it does in one go: a picture
// that cannot be written keeps the files before it only, and records that run
// past the end of DATA.0 skip the set.
TEST(Cli, EventsDecodedInPartsFailAsInOneGo) {
  struct Case {
    const char* name;
    bool folder_in_the_way;  // at events/EV050.BMP
    bool past_the_end;       // entry 31 moved so that record 100 runs past the end
    size_t events_left;
  };
  const Case cases[] = {{"in the way", true, false, 49}, {"past the end", false, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes archive = sample_bytes();
    if (c.past_the_end) {
      const uint32_t at = uint32_t(archive.size() - 99 * 262144 - 1000);
      for (int i = 0; i < 4; ++i) archive[31 * 4 + size_t(i)] = uint8_t(at >> (8 * i));
    }
    TempDir work;
    write_bytes(work.file("DATA.0"), archive);
    const std::vector<JobsRun> ways = runs_of_jobs();
    std::vector<RunResult> runs(ways.size());
    std::vector<Tree> trees(ways.size());
    for (size_t i = 0; i < ways.size(); ++i) {
      const std::string out = work.file("out" + std::to_string(i));
      // Not empty: a swap of names must not take it away either.
      if (c.folder_in_the_way) {
        fs::create_directories(out + "/events/EV050.BMP");
        write_bytes(out + "/events/EV050.BMP/mine", Bytes{'m'});
      }
      runs[i] = run_with(ways[i], {"extract", "-q", "--jobs", ways[i].jobs, "--out", out, "DATA.0"},
                         work.path());
      trees[i] = testing::files_below(out);
    }
    EXPECT_EQ(runs[0].status, 1) << runs[0].err;
    EXPECT_EQ(lines(runs[0].err).size(), 1u) << runs[0].err;
    for (size_t i = 1; i < ways.size(); ++i) {
      SCOPED_TRACE(ways[i].name);
      EXPECT_EQ(runs[i].status, runs[0].status);
      // The same words, but for the folder's name.
      std::string said = runs[i].err;
      const std::string mine = "out" + std::to_string(i);
      for (size_t at = said.find(mine); at != std::string::npos; at = said.find(mine, at))
        said.replace(at, mine.size(), "out0");
      EXPECT_EQ(said, runs[0].err);
      EXPECT_TRUE(trees[0] == trees[i]);
    }
    size_t events = 0;
    for (const auto& [path, bytes] : trees[0])
      events += path.rfind("events/", 0) == 0 && path != "events/EV050.BMP/mine";
    EXPECT_EQ(events, c.events_left);
    EXPECT_EQ(trees[0].count("events/EV050.BMP/mine"), c.folder_in_the_way ? 1u : 0u);
  }
}

TEST(Cli, ListShowsWhatExtractWrites) {
  TempDir work;
  write_bytes(work.file("DATA.0"), sample_bytes());
  for (const char* format : {"bmp", "png"}) {
    SCOPED_TRACE(format);
    const std::string out = work.file(std::string("out-") + format);
    const std::string manifest = out + ".json";
    const RunResult x = orvalis({"extract", "-q", "--format", format, "--transparent", "--out", out,
                                 "--manifest", manifest, work.file("DATA.0")});
    ASSERT_EQ(x.status, 0) << x.err;
    const RunResult json =
        orvalis({"list", "--json", "--format", format, "--transparent", work.file("DATA.0")});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json listed = json_of(json.out),
                         written = json_of(text_of(testing::read_file(manifest)));
    ASSERT_FALSE(listed.is_discarded());
    EXPECT_EQ(listed["files"], written["files"]);

    const RunResult text =
        orvalis({"list", "--format", format, "--transparent", work.file("DATA.0")});
    ASSERT_EQ(text.status, 0) << text.err;
    const Tree files = testing::files_below(out);
    const std::vector<std::string> rows = lines(text.out);
    ASSERT_EQ(rows.size(), files.size());
    for (const std::string& row : rows) {
      std::istringstream s(row);
      std::string path, x_sign, bit, bytes, bytes_word;
      int width = 0, height = 0, depth = 0;
      s >> path >> width >> x_sign >> height >> depth >> bit >> bytes >> bytes_word;
      ASSERT_EQ(files.count(path), 1u) << row;
      EXPECT_EQ(with_commas(files.at(path).size()), bytes) << row;  // "3,382"
    }
    for (const auto& record : written["files"])
      EXPECT_EQ(files.at(record["path"].get<std::string>()).size(), record["bytes"].get<size_t>());
  }
}

TEST(Cli, TransparencyOnlyWhereIndexZeroIsTheBackground) {
  const RunResult probe = testing::run({"pngcheck", "-h"}, "", "/");
  if (probe.status == 127) GTEST_SKIP() << "pngcheck is not installed";
  TempDir work;
  write_bytes(work.file("DATA.0"), sample_bytes());
  const RunResult r = orvalis({"extract", "-q", "--format", "png", "--transparent", "--out",
                               work.file("out"), work.file("DATA.0")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::set<std::string> background_zero = {"field", "soldiers", "generals"};
  std::map<std::string, int> checked;
  for (const auto& [path, bytes] : testing::files_below(work.file("out"))) {
    const std::string set = path.substr(0, path.find('/'));
    if (checked[set]++ >= 3) continue;  // a few of each set
    const RunResult c = testing::run({"pngcheck", "-v", work.file("out/" + path)}, "", "/");
    EXPECT_EQ(c.status, 0) << c.out;
    const bool paletted = c.out.find("-bit palette") != std::string::npos;
    const bool trns = c.out.find("chunk tRNS") != std::string::npos;
    EXPECT_EQ(trns, paletted && background_zero.count(set) != 0) << path << "\n" << c.out;
    if (paletted) {
      // PLTE holds every entry of the colour table: 16 at 4 bits, 256 at 8.
      const bool four = c.out.find("4-bit palette") != std::string::npos;
      EXPECT_NE(c.out.find(four ? ": 16 palette entries" : ": 256 palette entries"),
                std::string::npos)
          << c.out;
    } else {
      EXPECT_NE(c.out.find("24-bit RGB"), std::string::npos) << c.out;
    }
  }
  EXPECT_GE(checked.size(), 2u);
}

TEST(Cli, ASetRunningPastTheEndIsSkippedAndTheOthersExtracted) {
  TempDir work;
  const Bytes& full = sample_bytes();
  // One byte short: the set whose block comes last runs past the end.
  write_bytes(work.file("DATA.0"), Bytes(full.begin(), full.end() - 1));
  const RunResult r = orvalis({"extract", "-q", "--out", work.file("out"), work.file("DATA.0")});
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> said = lines(r.err);
  ASSERT_EQ(said.size(), 1u) << r.err;
  const std::string skipped = said[0].substr(9, said[0].find(':', 9) - 9);  // "orvalis: SET:"
  // In numbers, with no function's name: "field: skipped: DATA.0 is
  // 55,113,727 bytes; the field icons need bytes up to 55,113,728: a copy cut
  // short?"
  EXPECT_NE(said[0].find(skipped + ": skipped: DATA.0 is " + with_commas(full.size() - 1) +
                         " bytes; the "),
            std::string::npos)
      << r.err;
  EXPECT_NE(said[0].find(" bytes up to " + with_commas(full.size()) + ": a copy cut short?"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(said[0].find("dec_"), std::string::npos) << r.err;
  Tree expected;
  for (const auto& [path, bytes] : sample_tree())
    if (path.substr(0, path.find('/')) != skipped) expected[path] = bytes;
  EXPECT_LT(expected.size(), sample_tree().size());
  EXPECT_TRUE(testing::files_below(work.file("out")) == expected);
  EXPECT_FALSE(fs::exists(work.file("out/" + skipped)));

  const RunResult info = orvalis({"info", work.file("DATA.0")});
  EXPECT_EQ(info.status, 1);
  EXPECT_NE(info.out.find("blocks run past the end of DATA.0"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("incomplete"), std::string::npos) << info.out;
}

// The sample cut short inside the eleventh event picture, as work/DATA.0:
// the event set is skipped after ten of its pictures were decoded.
void write_cut_in_events(const TempDir& work) {
  write_bytes(work.file("full.0"), sample_bytes());
  const RunResult listed = orvalis({"list", "--json", "--set", "events", work.file("full.0")});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const size_t cut = json_of(listed.out)["files"][10]["pixels_offset"].get<size_t>();
  write_bytes(work.file("DATA.0"), Bytes(sample_bytes().begin(), sample_bytes().begin() + cut));
}

// Into a folder that holds an earlier extraction: the files of the sets that
// are whole are replaced; those of a set that is skipped are left as they
// were, not replaced and then removed. DATA.0 ends inside the eleventh event
// picture, so the event set is skipped after ten pictures were decoded. The
// copy ends before any of the game's markers: --force takes it all the same.
TEST(Cli, ASkippedSetLeavesTheFilesItWouldHaveReplaced) {
  TempDir work;
  write_cut_in_events(work);
  if (::testing::Test::HasFatalFailure()) return;
  const std::string out = work.file("out");
  for (const auto& [path, bytes] : sample_tree()) {
    fs::create_directories(fs::path(out + "/" + path).parent_path());
    write_bytes(out + "/" + path, Bytes{'o', 'l', 'd'});
  }
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(jobs);
    const RunResult r =
        orvalis({"extract", "-q", "--force", "--jobs", jobs, "--out", out, work.file("DATA.0")});
    EXPECT_EQ(r.status, 1) << r.err;
    std::set<std::string> skipped;  // "orvalis: SET: skipped: ..."
    for (const std::string& line : lines(r.err))
      skipped.insert(line.substr(9, line.find(':', 9) - 9));
    EXPECT_EQ(skipped.count("events"), 1u) << r.err;
    size_t kept = 0;
    const Tree now = testing::files_below(out);
    for (const auto& [path, bytes] : now) {
      const bool in_skipped = skipped.count(path.substr(0, path.find('/'))) != 0;
      kept += in_skipped ? 1 : 0;
      EXPECT_TRUE(bytes == (in_skipped ? Bytes{'o', 'l', 'd'} : sample_tree().at(path))) << path;
    }
    EXPECT_LT(kept, now.size());
    EXPECT_EQ(now.size(), sample_tree().size());
  }
}

uint32_t be32_at(const Bytes& b, size_t at) {
  return uint32_t(b.at(at)) << 24 | uint32_t(b.at(at + 1)) << 16 | uint32_t(b.at(at + 2)) << 8 |
         uint32_t(b.at(at + 3));
}

// The offset directory entry n of an archive whose words below 40960 are
// none of them 0, as the sample's.
uint32_t entry_offset(const Bytes& archive, int n) {
  return testing::le32(archive, size_t(n) * 4);
}

// The frame record of general bank 20 (directory entry 434), frame `frame`:
// its block holds the bank's start at +4; the bank, its frame table offset
// at +12, counted from the bank's byte 4; the table, a count word and 16-byte
// records.
size_t general_frame_record(const Bytes& archive, int frame) {
  const size_t block = entry_offset(archive, 434);
  const size_t bank = block + be32_at(archive, block + 4);
  return bank + 4 + be32_at(archive, bank + 12) + 4 + 16 * size_t(frame);
}

// However DATA.0 is damaged, info and list answer what extract does: the
// same exit status, and list names exactly the files extract writes, also
// where a picture the writers refuse ends a set short.
TEST(Cli, InfoAndListAgreeWithExtractOnDamagedArchives) {
  struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
    int status;       // of all three
    bool ends_short;  // info names the picture where extract ends a set
  };
  const Damage damages[] = {
      {"none", [](Bytes&) {}, 0, false},
      {"one byte short", [](Bytes& b) { b.pop_back(); }, 1, false},
      {"a general frame of width 0",
       [](Bytes& b) { builder::put_be16(b, general_frame_record(b, 1), 0); }, 1, true},
      {"a general frame of height 0",
       [](Bytes& b) { builder::put_be16(b, general_frame_record(b, 0) + 2, 0); }, 1, true},
      {"64 KiB zeroed from a general frame table",
       [](Bytes& b) {
         const size_t at = general_frame_record(b, 0) + 8;
         std::fill(b.begin() + long(at), b.begin() + long(at + 65536), 0);
       },
       1, true},
  };
  TempDir work;
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    Bytes archive = sample_bytes();
    d.apply(archive);
    write_bytes(work.file("DATA.0"), archive);
    const std::string out = work.file(std::string("out-") + d.what);
    const RunResult info = orvalis({"info", work.file("DATA.0")});
    const RunResult list = orvalis({"list", work.file("DATA.0")});
    const RunResult extract = orvalis({"extract", "-q", "--out", out, work.file("DATA.0")});
    EXPECT_EQ(extract.status, d.status) << extract.err;
    EXPECT_EQ(info.status, extract.status) << info.out;
    EXPECT_EQ(list.status, extract.status) << list.err;
    EXPECT_EQ(info.out.find(", then generals/") != std::string::npos, d.ends_short) << info.out;
    std::set<std::string> listed, written;
    for (const std::string& row : lines(list.out)) listed.insert(row.substr(0, row.find(' ')));
    if (fs::exists(out))
      for (const auto& [path, bytes] : testing::files_below(out)) written.insert(path);
    EXPECT_EQ(listed, written);
    if (d.ends_short) {
      EXPECT_LT(written.size(), sample_tree().size());
      EXPECT_EQ(list.err, extract.err);  // the picture that ends the set, in the same words
    }
  }
}

// On a terminal the progress line counts the files that stay: the event
// set, cut short after ten of its pictures, takes its files back; once every
// set is decoded the line shows the total, which is what is left on disk.
TEST(Cli, ProgressOnATerminalCountsTheFilesThatStay) {
  if (testing::run({"script", "-qec", "true", "/dev/null"}, "", "/").status != 0)
    GTEST_SKIP() << "no script(1) to run the tool on a terminal";
  TempDir work;
  write_cut_in_events(work);
  if (::testing::Test::HasFatalFailure()) return;
  for (const char* jobs : {"1", "8"}) {
    SCOPED_TRACE(jobs);
    const std::string out = work.file(std::string("out") + jobs);
    const std::string command = std::string(ORVALIS_CLI_BIN) + " extract --force --jobs " + jobs +
                                " --out " + out + " " + work.file("DATA.0");
    const RunResult r = testing::run({"script", "-qec", command, "/dev/null"}, "", "/");
    // The terminal's bytes: each progress line starts with a carriage return
    // and ends by clearing the rest of the line.
    std::vector<std::string> shown;
    for (size_t at = r.out.find('\r'); at != std::string::npos; at = r.out.find('\r', at + 1)) {
      const size_t end = r.out.find("\033[K", at);
      if (end != std::string::npos && end < r.out.find('\r', at + 1))
        shown.push_back(r.out.substr(at + 1, end - at - 1));
    }
    ASSERT_FALSE(shown.empty()) << r.out;
    const size_t on_disk = testing::files_below(out).size();
    ASSERT_GT(on_disk, 0u);
    EXPECT_EQ(shown.back().substr(0, shown.back().find(" files")), with_commas(on_disk)) << r.out;
    bool total_shown = false;
    for (const std::string& line : shown)
      total_shown |= line.find(" of " + with_commas(on_disk) + " files") != std::string::npos;
    EXPECT_TRUE(total_shown) << r.out;
  }
}

TEST(Cli, ProgressLineReads) {
  EXPECT_EQ(cli::Progress::line(5, 0, 0.4, "field"), "5 files, 0.4 s (field)");
  EXPECT_EQ(cli::Progress::line(412, 1201, 0.3, "field"),
            "412 of 1,201 files, 0.3 s, about 0.6 s left (field)");
  EXPECT_EQ(cli::Progress::line(1201, 1201, 0.9, ""), "1,201 of 1,201 files, 0.9 s");
  EXPECT_EQ(cli::Progress::line(1175, 0, 0.9, ""), "1,175 files, 0.9 s");
}

// Numbers in what the tool says are written as people write them, with
// thousands separators; the JSON documents keep plain numbers.
TEST(Cli, NumbersAreSaidWithThousandsSeparators) {
  TempDir work;
  write_bytes(work.file("DATA.0"), sample_bytes());
  const std::string size = with_commas(sample_bytes().size());
  ASSERT_EQ(size.size(), 10u);  // 55,113,728
  struct Said {
    std::vector<std::string> args;
    std::string line;  // a part of a line of standard output
    bool image;
  };
  const Said cases[] = {
      {{"info", work.file("DATA.0")},
       "DATA.0:     " + work.file("DATA.0") + ", " + size + " bytes",
       false},
      {{"info", work.file("disc.iso")},
       "DATA.0:     " + size + " bytes in 1 extent, from block ",
       true},
  };
  if (xorriso_available()) {
    make_disc_folder(work.file("disc"), sample_bytes());
    make_image(work.file("disc"), work.file("disc.iso"));
  }
  for (const Said& c : cases) {
    if (c.image && !xorriso_available()) continue;
    const RunResult r = orvalis(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  }
  const RunResult json = orvalis({"list", "--json", "--set", "events", work.file("DATA.0")});
  EXPECT_NE(json.out.find("\"bytes\": 117558,"), std::string::npos) << json.out.substr(0, 600);
}

// Control characters as ls and git quote them; UTF-8 text as it is.
TEST(Cli, PrintableTextEscapesControlCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain/ITEM_01.BMP", "plain/ITEM_01.BMP"},
      {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {"\a\b\v\f", "\\a\\b\\v\\f"},
      {"\033[31mred\033[0m", "\\033[31mred\\033[0m"},
      {std::string("nul\0x", 5), "nul\\000x"},
      {"\x01\x1f\x7f", "\\001\\037\\177"},
      {"日本語のフォルダ", "日本語のフォルダ"},
      {"é ü ß € 😀", "é ü ß € 😀"},
      {"\xc2\x9b"
       "2J",
       "\\302\\2332J"},          // U+009B, the one-byte CSI of some terminals
      {"\xc2\xa0", "\xc2\xa0"},  // U+00A0 is text
      {"\xff\xfe", "\\377\\376"},
      {"\xe6\x97", "\\346\\227"},                    // a character cut short
      {"\xc0\xaf", "\\300\\257"},                    // an overlong '/'
      {"\xed\xa0\x80", "\\355\\240\\200"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\364\\220\\200\\200"},  // past U+10FFFF
      {"back\\slash", "back\\slash"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(cli::printable(text), shown) << shown;
}

// A folder or file name holding a line end or an escape code is said
// escaped, in every message on either stream: it can neither forge a line
// nor colour the terminal. Japanese in the name stays as it is.
TEST(Cli, NamesCannotForgeLinesOrColourTheTerminal) {
  TempDir work;
  const std::string odd = "日本\n\033[31m", shown = "日本\\n\\033[31m";
  write_bytes(work.file("DATA.0"), sample_bytes());
  write_bytes(work.file(odd + ".0"), sample_bytes());
  fs::create_directories(work.file("pics/portraits"));
  write_bytes(work.file("pics/portraits/FACE\033[2J.PNG"), Bytes{'x'});
  struct Said {
    std::vector<std::string> args;  // "@" stands for the work folder, "~" for the odd name
    bool on_out;
    std::string line;  // a whole line of that stream, "~" for the name as shown
  };
  const Said cases[] = {
      {{"extract", "--set", "3", "--out", "@/~", "@/DATA.0"}, true, "items: 25 files in @/~/items"},
      {{"extract", "--set", "3", "--out", "@/~", "@/DATA.0"}, false, "@/~/items/ITEM_01.BMP"},
      {{"gallery", "@/~"}, true, "gallery: 25 pictures in @/~/index.html"},
      {{"info", "@/~/none"}, false, "orvalis: @/~/none: no such file or folder"},
      {{"info", "@/~.0"}, true, "source:     @/~.0"},
      {{"list", "--set", "~", "@/DATA.0"},
       false,
       "orvalis: --set: '~' is no picture set; the sets are 1 events, 2 portraits, 3 items, 4 "
       "titles, 5 battle, 6 field, 7 soldiers, 8 generals, or all, or a range such as 1-3; see "
       "`orvalis list --help`"},
      {{"extract", "--~", "@/DATA.0"},
       false,
       "orvalis: unknown option '--~'; see `orvalis extract --help`"},
      {{"inject", "--dry-run", "--pictures", "@/pics", "--out", "@/NEW.0", "@/DATA.0"},
       false,
       "orvalis: warning: ignored @/pics/portraits/FACE\\033[2J.PNG: extract writes no picture "
       "of that name"},
  };
  const auto fill = [&work](std::string text, const std::string& name) {
    for (size_t at = text.find_first_of("@~"); at != std::string::npos;
         at = text.find_first_of("@~", at))
      text.replace(at, 1, text[at] == '@' ? work.path() : name), at += 1;
    return text;
  };
  for (const Said& c : cases) {
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(fill(a, odd));
    SCOPED_TRACE(args[0] + " " + c.line);
    const RunResult r = orvalis(args);
    for (const std::string* stream : {&r.out, &r.err}) {
      const bool printable = std::all_of(stream->begin(), stream->end(), [](char ch) {
        return ch == '\n' || (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F);
      });
      EXPECT_TRUE(printable) << *stream;
    }
    const std::vector<std::string> said = lines(c.on_out ? r.out : r.err);
    EXPECT_NE(std::find(said.begin(), said.end(), fill(c.line, shown)), said.end())
        << (c.on_out ? r.out : r.err);
  }
}

// JSON strings hold UTF-8 only: a SOURCE whose name is not UTF-8 is named
// with U+FFFD for each byte that is not, and the document is written whole.
TEST(Cli, JsonOfASourceNamedOutsideUtf8IsWritten) {
  TempDir work;
  const std::string name = "bad\xff.0", shown = work.file("bad\xef\xbf\xbd.0");
  write_bytes(work.file(name), sample_bytes());
  const RunResult list = orvalis({"list", "--json", "--set", "3", work.file(name)});
  const RunResult extract = orvalis({"extract", "-q", "--set", "3", "--out", work.file("out"),
                                     "--manifest", work.file("m.json"), work.file(name)});
  for (const RunResult* r : {&list, &extract}) {
    EXPECT_EQ(r->status, 0) << r->err;
    EXPECT_EQ(r->err, "");
  }
  for (const std::string& text : {list.out, text_of(testing::read_file(work.file("m.json")))}) {
    const nlohmann::json doc = json_of(text);
    ASSERT_FALSE(doc.is_discarded()) << text;
    EXPECT_EQ(doc["source"], shown);
    EXPECT_EQ(doc["files"].size(), 25u);
  }
}

// An image cut short: DATA.0's size comes from the image's directory, and
// the message says that the image ends before DATA.0 does.
TEST(Cli, AnImageCutShortIsSaidAsSuch) {
  if (!xorriso_available()) GTEST_SKIP() << "xorriso is not installed";
  TempDir work;
  make_disc_folder(work.file("disc"), sample_bytes());
  make_image(work.file("disc"), work.file("disc.iso"));
  // Cut 100,000 bytes before DATA.0's end on the image ("... from block N").
  const RunResult info = orvalis({"info", work.file("disc.iso")});
  const size_t from = info.out.find("from block ");
  ASSERT_NE(from, std::string::npos) << info.out;
  const uint64_t lsn = std::stoull(info.out.substr(from + 11));
  fs::resize_file(work.file("disc.iso"), lsn * 2048 + sample_bytes().size() - 100000);
  const RunResult r = orvalis({"extract", "-q", "--out", work.file("out"), work.file("disc.iso")});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(": skipped: the image ends before DATA.0 does: DATA.0 is " +
                       with_commas(sample_bytes().size()) + " bytes, the image holds "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(": a copy cut short?"), std::string::npos) << r.err;
}

// What a run says comes in the order of the sets, whatever --jobs is: here
// two sets whose folders cannot be made, files being in the way.
TEST(Cli, MessagesComeInSetOrderWhateverTheJobs) {
  TempDir work;
  write_bytes(work.file("DATA.0"), sample_bytes());
  std::string said[2];
  const char* jobs[2] = {"1", "8"};
  for (int i = 0; i < 2; ++i) {
    const std::string out = work.file(std::string("out") + jobs[i]);
    fs::create_directories(out);
    for (const char* set : {"portraits", "field", "generals"}) write_bytes(out + "/" + set, {1});
    const RunResult r =
        orvalis({"extract", "-q", "--jobs", jobs[i], "--out", out, "DATA.0"}, work.path());
    EXPECT_EQ(r.status, 1) << r.err;
    said[i] = r.err;
    const std::vector<std::string> rows = lines(r.err);
    ASSERT_EQ(rows.size(), 3u) << r.err;
    EXPECT_EQ(
        rows[0].rfind("orvalis: portraits: cannot create the folder " + out + "/portraits", 0), 0u);
    EXPECT_EQ(rows[1].rfind("orvalis: field: ", 0), 0u);
    EXPECT_EQ(rows[2].rfind("orvalis: generals: ", 0), 0u);
  }
  // The same words, the folder's name aside.
  std::string first = said[0], second = said[1];
  for (size_t at; (at = first.find("out1")) != std::string::npos;) first.replace(at, 4, "out");
  for (size_t at; (at = second.find("out8")) != std::string::npos;) second.replace(at, 4, "out");
  EXPECT_EQ(first, second);
}

// A block device is read as the image it holds, without mounting: a loop
// device over an xorriso image of the sample (made as root).
TEST(Cli, ABlockDeviceIsReadAsTheImageItHolds) {
  if (!xorriso_available()) GTEST_SKIP() << "xorriso is not installed";
  if (::geteuid() != 0) GTEST_SKIP() << "not root: no loop device can be made";
  TempDir work;
  make_disc_folder(work.file("disc"), sample_bytes());
  make_image(work.file("disc"), work.file("disc.iso"));
  const RunResult attach =
      testing::run({"losetup", "--find", "--show", "--read-only", work.file("disc.iso")}, "", "/");
  if (attach.status != 0) GTEST_SKIP() << "no loop device can be made here: " << attach.err;
  const std::string device = attach.out.substr(0, attach.out.find('\n'));
  struct Detach {
    std::string device;
    ~Detach() { testing::run({"losetup", "--detach", device}, "", "/"); }
  } detach{device};
  const RunResult r = orvalis({"extract", "-q", "--out", work.file("out"), device});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(testing::files_below(work.file("out")) == sample_tree());
  const RunResult info = orvalis({"info", device});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("kind:       device holding an ISO 9660 image"), std::string::npos)
      << info.out;
}

// SOURCE left out: the mounted filesystem whose root holds DATA.0 is used
// and named; two are listed to choose from; none is said, with where the
// tool looked. Each in a mount namespace of its own with tmpfs mounts.
TEST(Cli, WithoutSourceTheMountedDiscIsFound) {
  if (!testing::drive_mapping_available()) GTEST_SKIP() << "no private mount namespace here";
  TempDir work, one, two;
  write_bytes(work.file("DATA.0"), sample_bytes());
  const RunResult direct = orvalis({"list", "--set", "items", work.file("DATA.0")});
  ASSERT_EQ(direct.status, 0) << direct.err;
  struct Case {
    int mounts;  // tmpfs mounts holding the sample, at `one` then `two`
    int status;
    std::string err;  // "@1", "@2" stand for the mount points
  };
  const Case cases[] = {
      {1, 0, "orvalis: SOURCE not given: using @1, the mounted filesystem that holds DATA.0\n"},
      {2, 2,
       "orvalis: SOURCE not given, and 2 mounted filesystems hold DATA.0: @1, @2; name one as "
       "SOURCE; see `orvalis list --help`\n"},
      {0, 2, "orvalis: SOURCE not given, and none of the "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mounts);
    std::string script;
    for (int m = 0; m < c.mounts; ++m)
      script += "mount -t tmpfs orvalis-disc \"$" + std::to_string(m + 1) + "\" && cp \"$3\" \"$" +
                std::to_string(m + 1) + "/data.0\" || exit 125\n";
    script += "shift 3\nexec \"$@\"\n";
    std::vector<std::string> argv = testing::namespace_prefix();
    argv.insert(argv.end(), {"sh", "-c", script, "sh", one.path(), two.path(), work.file("DATA.0"),
                             ORVALIS_CLI_BIN, "list", "--set", "items"});
    const RunResult r = testing::run(argv, "", "/");
    EXPECT_EQ(r.status, c.status) << r.err;
    std::string err = c.err;
    for (size_t at; (at = err.find("@1")) != std::string::npos;) err.replace(at, 2, one.path());
    for (size_t at; (at = err.find("@2")) != std::string::npos;) err.replace(at, 2, two.path());
    EXPECT_EQ(r.err.substr(0, err.size()), err);
    EXPECT_EQ(r.out, c.status == 0 ? direct.out : "");
  }
}

// The list of mounts as the kernel writes it: escaped blanks, the kernel's
// own filesystems passed over, a mount point listed twice looked at once.
TEST(Cli, MountedArchivesAreFoundInTheMountList) {
  TempDir work;
  fs::create_directories(work.file("with space"));
  fs::create_directories(work.file("empty"));
  fs::create_directories(work.file("disc"));
  write_bytes(work.file("with space/Data.0"), {1, 2, 3});
  write_bytes(work.file("disc/DATA.0;1"), {1, 2, 3});
  write_bytes(work.file("empty/README"), {1});
  const std::string mounts = "/dev/sr0 " + work.path() + "/with\\040space iso9660 ro 0 0\n" +
                             "tmpfs " + work.file("empty") + " tmpfs rw 0 0\n" + "proc " +
                             work.path() + "/with\\040space proc rw 0 0\n" + "/dev/loop0 " +
                             work.path() + "/with\\040space iso9660 ro 0 0\n" + "/dev/sr1 " +
                             work.file("disc") + " iso9660 ro 0 0\n";
  size_t looked = 0;
  EXPECT_EQ(cli::mounted_archives(mounts, looked),
            (std::vector<std::string>{work.file("with space"), work.file("disc")}));
  EXPECT_EQ(looked, 4u);
}

// A folder's archive in any case, with or without its ";1", a link to a file
// taken and a folder of that name passed over; DATA.0 itself first, else the
// first in byte order.
TEST(Cli, TheArchiveFileIsFoundInAFolder) {
  const struct {
    std::vector<std::string> files;
    std::string answer;
  } cases[] = {
      {{"DATA.0;1"}, "DATA.0;1"},
      {{"data.0", "Data.0"}, "Data.0"},
      {{"data.0", "DATA.0"}, "DATA.0"},
      {{"README", "DATA.1"}, ""},
  };
  for (const auto& c : cases) {
    TempDir work;
    for (const std::string& f : c.files) write_bytes(work.file(f), {1});
    EXPECT_EQ(archive_file_in(work.path()), c.answer.empty() ? "" : work.file(c.answer));
  }
  TempDir work;
  fs::create_directories(work.file("DATA.0"));
  write_bytes(work.file("real"), {1});
  fs::create_symlink(work.file("real"), work.file("data.0;1"));
  EXPECT_EQ(archive_file_in(work.path()), work.file("data.0;1"));
}

// orvalis sets: one line a set, in menu order, from the set table, which
// the scripts read for the sets the dialogue asks the palette-0 question of.
TEST(Cli, SetsAreListedFromTheSetTable) {
  const RunResult r = orvalis({"sets"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string want;
  for (const PictureSet& set : picture_sets()) {
    std::string line = std::string(1, set.answer) + "  " + set.name;
    line.resize(14, ' ');
    line += std::string(set.folder) + "/";
    line.resize(26, ' ');
    line += set.asks_pal0 ? "pal0" : "-";
    line.resize(32, ' ');
    want += line + set.title + "\n";
  }
  EXPECT_EQ(r.out, want);
}

}  // namespace
}  // namespace orvalis

#endif
