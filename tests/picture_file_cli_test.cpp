// The readers over every file `orvalis extract` writes from the sample
// archive: each BMP reads, and its PNG twins (plain and --transparent) read
// as the same picture. Then the files a user hands to `orvalis inject` that
// are not what they seem: hostile pictures that would cost gigabytes, and
// FIFOs, devices and folders at pictures' names. Only in builds with the
// command-line tool.
#ifdef ORVALIS_CLI_BIN
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/inject_files.h"
#include "image/picture_file.h"
#include "tests/support/sample_drive.h"
#include "tests/support/test_support.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::TempDir;

PictureFile read_or_fail(const fs::path& path) {
  const Bytes file = testing::read_file(path);
  PictureFile p;
  std::string why;
  EXPECT_TRUE(read_picture_file(file.data(), file.size(), p, why)) << path << ": " << why;
  return p;
}

TEST(PictureFileCli, ReadsBackEveryFileExtractWrites) {
  TempDir out;
  const std::string archive = testing::sample_drive().file("DATA.0");
  const std::vector<std::vector<std::string>> runs = {
      {"--format", "bmp", "--out", out.file("bmp")},
      {"--format", "png", "--out", out.file("png")},
      {"--format", "png", "--transparent", "--out", out.file("transparent")}};
  for (std::vector<std::string> args : runs) {
    args.insert(args.begin(), {ORVALIS_CLI_BIN, "extract", "--quiet"});
    args.push_back(archive);
    const testing::RunResult r = testing::run(args, "", out.path());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  int files = 0, clear_zero = 0;
  for (const auto& entry : fs::recursive_directory_iterator(out.file("bmp"))) {
    if (!entry.is_regular_file()) continue;
    const fs::path rel = fs::relative(entry.path(), out.file("bmp"));
    const PictureFile bmp = read_or_fail(entry.path());
    fs::path png_rel = rel;
    png_rel.replace_extension(".PNG");
    const PictureFile png = read_or_fail(fs::path(out.file("png")) / png_rel);
    const PictureFile clear = read_or_fail(fs::path(out.file("transparent")) / png_rel);
    ASSERT_TRUE(bmp.file_depth == 4 || bmp.file_depth == 8 || bmp.file_depth == 24) << rel;
    EXPECT_EQ(bmp.indexed, bmp.file_depth != 24) << rel;
    EXPECT_FALSE(bmp.has_alpha) << rel;
    for (const PictureFile* twin : {&png, &clear}) {
      EXPECT_EQ(twin->width, bmp.width) << rel;
      EXPECT_EQ(twin->height, bmp.height) << rel;
      EXPECT_EQ(twin->indexed, bmp.indexed) << rel;
      EXPECT_EQ(twin->file_depth, bmp.file_depth) << rel;
      EXPECT_TRUE(twin->pixels == bmp.pixels) << rel;
    }
    EXPECT_TRUE(png.palette == bmp.palette) << rel;
    // --transparent clears palette entry 0 of some sets, and changes nothing else.
    Bytes palette = clear.palette;
    if (clear.has_alpha) {
      ++clear_zero;
      EXPECT_EQ(palette.at(3), 0) << rel;
      palette[3] = 255;
    }
    EXPECT_TRUE(palette == bmp.palette) << rel;
    ++files;
  }
  // Every set is there, and nothing in the PNG folders went unread.
  EXPECT_GT(files, 1000);
  for (const char* dir : {"png", "transparent"}) {
    int pngs = 0;
    for (const auto& entry : fs::recursive_directory_iterator(out.file(dir)))
      pngs += entry.is_regular_file();
    EXPECT_EQ(pngs, files) << dir;
  }
  EXPECT_GT(clear_zero, 0);
}

// The event pictures of the sample extracted as PNG into dir/pics.
void extract_events(const TempDir& dir) {
  const testing::RunResult r =
      testing::run({ORVALIS_CLI_BIN, "extract", "--quiet", "--set", "events", "--format", "png",
                    "--out", dir.file("pics"), testing::sample_drive().file("DATA.0")},
                   "", dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
}

struct InjectRun {
  testing::RunResult result;
  long peak_kib = 0;  // the run's peak resident memory, as /usr/bin/time measures it
};

InjectRun dry_run(const TempDir& dir, const std::vector<std::string>& more = {}) {
  std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", dir.file("peak")};
  for (const char* arg : {ORVALIS_CLI_BIN, "inject", "--dry-run", "--set", "events", "--pictures",
                          "pics", "--out", "new.0"})
    argv.push_back(arg);
  argv.insert(argv.end(), more.begin(), more.end());
  argv.push_back(testing::sample_drive().file("DATA.0"));
  InjectRun run{testing::run(argv, "", dir.path())};
  // The last line; a line saying the status comes before it when that is
  // not 0.
  std::ifstream peak(dir.file("peak"));
  for (std::string line; std::getline(peak, line);) run.peak_kib = std::atol(line.c_str());
  return run;
}

// A hostile file made from dir/EV001.PNG by the script, at `out` below dir.
void make_hostile(const TempDir& dir, const std::string& kind, const std::string& out,
                  const std::string& count) {
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   ORVALIS_SOURCE_DIR "/tests/support/hostile_pictures.py", kind,
                                   out, "EV001.PNG"};
  if (!count.empty()) argv.push_back(count);
  const testing::RunResult made = testing::run(argv, "", dir.path());
  ASSERT_EQ(made.status, 0) << kind << ": " << made.err;
}

// Each hostile file (tests/support/hostile_pictures.py) at EV001's name,
// 288 x 136 pixels, costs `inject --dry-run` no more than some megabytes
// over the same run with the picture as extracted; four of them with as many
// jobs, as little. Before, libpng allocated the 1.9 GB an sPLT chunk claims,
// inflated every text chunk and kept it, and the oversized pictures were
// decoded whole (to 1 GB) before their size was held against the picture's.
TEST(PictureFileCli, HostileFilesCostInjectNoMemory) {
  ASSERT_TRUE(testing::file_exists("/usr/bin/python3"));
  ASSERT_TRUE(testing::file_exists("/usr/bin/time"));
  TempDir dir;
  extract_events(dir);
  const std::string ev001 = dir.file("pics/events/EV001.PNG");
  fs::copy_file(ev001, dir.file("EV001.PNG"));
  const InjectRun plain = dry_run(dir);
  ASSERT_EQ(plain.result.status, 0) << plain.result.err;
  ASSERT_GT(plain.peak_kib, 0);
  // Made by the script: kind, then its count of text chunks.
  const struct {
    const char* kind;
    const char* count;
    const char* said;  // on standard error; null: taken, unchanged
  } cases[] = {
      {"splt-claim", "", "EV001.PNG: refused: PNG: file truncated"},
      {"ztxt", "60", nullptr},
      {"itxt", "60", nullptr},
      {"ztxt", "1000", " bytes; a picture file of 288 x 136 needs at most 4,507,784"},
      {"big-png", "", "EV001.PNG: refused: is 16384 x 16384; the picture is 288 x 136"},
      {"big-rgba", "", "EV001.PNG: refused: is 8192 x 8192; the picture is 288 x 136"},
      {"big-bmp", "", "EV001.BMP: refused: is 16384 x 16384; the picture is 288 x 136"},
  };
  constexpr long kOverKib = 16 << 10;
  for (const auto& c : cases) {
    const std::string what = std::string(c.kind) + " " + c.count;
    const std::string name = std::strcmp(c.kind, "big-bmp") == 0 ? "EV001.BMP" : "EV001.PNG";
    fs::remove(ev001);
    make_hostile(dir, c.kind, "pics/events/" + name, c.count);
    const InjectRun r = dry_run(dir);
    fs::remove(dir.file("pics/events/" + name));
    fs::copy_file(dir.file("EV001.PNG"), ev001);
    EXPECT_EQ(r.result.status, c.said == nullptr ? 0 : 1) << what << ": " << r.result.err;
    if (c.said != nullptr)
      EXPECT_NE(r.result.err.find(c.said), std::string::npos) << what << ": " << r.result.err;
    else
      EXPECT_NE(r.result.out.find("events: 0 changed, 169 unchanged, 0 refused"), std::string::npos)
          << what << ": " << r.result.out;
    EXPECT_GT(r.peak_kib, 0) << what;
    EXPECT_LT(r.peak_kib, plain.peak_kib + kOverKib) << what;
  }
  // Four at once, a job each (EV003 becomes EV001's picture).
  const char* four[][2] = {{"splt-claim", "EV002.PNG"},
                           {"ztxt", "EV003.PNG"},
                           {"big-png", "EV004.PNG"},
                           {"big-bmp", "EV005.BMP"}};
  for (const auto& f : four) {
    const std::string name = f[1];
    fs::remove(dir.file("pics/events/" + name.substr(0, 6) + "PNG"));
    make_hostile(dir, f[0], "pics/events/" + name, "60");
  }
  const InjectRun r = dry_run(dir, {"--jobs", "4"});
  EXPECT_EQ(r.result.status, 1) << r.result.err;
  EXPECT_NE(r.result.out.find("events: 1 changed, 165 unchanged, 3 refused"), std::string::npos)
      << r.result.out;
  EXPECT_GT(r.peak_kib, 0);
  EXPECT_LT(r.peak_kib, plain.peak_kib + kOverKib);
}

// What stands at a picture's name and is no file is refused for what it is,
// not passed over as a name extract never writes.
TEST(PictureFileCli, InjectSaysWhatStandsAtAPicturesName) {
  TempDir dir;
  extract_events(dir);
  const std::string events = dir.file("pics/events/");
  for (const char* name :
       {"EV001.PNG", "EV002.PNG", "EV003.PNG", "EV004.PNG", "EV005.PNG", "EV006.PNG"})
    fs::remove(events + name);
  ASSERT_EQ(mkfifo((events + "EV001.PNG").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", events + "EV002.PNG");
  fs::create_directory(events + "EV003.PNG");
  ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
  fs::create_symlink(dir.file("fifo"), events + "EV004.PNG");
  fs::create_symlink(dir.file("gone"), events + "EV005.PNG");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  const std::string socket_path = events + "EV006.PNG";
  ASSERT_LT(socket_path.size(), sizeof at.sun_path);
  std::memcpy(at.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
  const testing::RunResult r =
      testing::run({ORVALIS_CLI_BIN, "inject", "--dry-run", "--set", "events", "--pictures", "pics",
                    "--out", "new.0", testing::sample_drive().file("DATA.0")},
                   "", dir.path());
  close(sock);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "orvalis: events/EV001.PNG: refused: is a FIFO, not a picture file\n"
            "orvalis: events/EV002.PNG: refused: is a link to a device, not a picture file\n"
            "orvalis: events/EV003.PNG: refused: is a folder, not a picture file\n"
            "orvalis: events/EV004.PNG: refused: is a link to a FIFO, not a picture file\n"
            "orvalis: events/EV005.PNG: refused: is a link to nothing there\n"
            "orvalis: events/EV006.PNG: refused: is a socket, not a picture file\n");
  EXPECT_NE(r.out.find("events: 0 changed, 163 unchanged, 6 refused"), std::string::npos) << r.out;
}

// A picture swapped for a FIFO after the folder was listed: read without
// waiting for a writer, and refused. Read in a child that an alarm ends, so
// that a read that blocks fails the test rather than holding it.
TEST(PictureFileCli, FifoSwappedInIsRefusedWithoutBlocking) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("EV001.PNG").c_str(), 0600), 0);
  const cli::FoundFile file{"events/EV001.PNG", dir.file("EV001.PNG"), nullptr, "EV001"};
  const std::string said = dir.file("said");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    alarm(30);
    PictureFile picture;
    std::string why;
    const bool read = cli::read_found_file(file, 288, 136, picture, why);
    std::ofstream(said) << why;
    _exit(read ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const Bytes why = testing::read_file(said);
  EXPECT_EQ(std::string(why.begin(), why.end()), "is a FIFO, not a picture file");
}

}  // namespace
}  // namespace orvalis
#endif
