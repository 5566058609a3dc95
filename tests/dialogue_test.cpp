// The interactive tool end to end: the real binary, its console bytes, its
// exit status and the files it leaves.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/dialogue.h"
#include "image/colour.h"
#include "tests/support/test_support.h"
#include "tools/builder/portrait_blocks.h"

namespace orvalis {
namespace {

using testing::cp932;
using testing::TempDir;

// The tool's output is compared as raw bytes, so the UTF-8 source text goes through cp932 first.
// Spacing and the closing newline count too.
const std::string kBanner = cp932(
    "Orvalis -PlayStation2-  Image Extractor v1.01\n"
    "(c) 2026 the Orvalis extractor authors\n\n\n"
    "ゲームディスクが入っているドライブ名を入力して下さい。\n"
    "drive letter >\n");

const std::string kMenu = cp932(
    "カレントフォルダに画像ファイルを出力します。\n"
    "出力する画像の番号を入力して下さい。\n\n"
    "1 : イベント(Saturn)  ( 169枚\tEV???.BMP)\n"
    "2 : 武将の顔(Saturn)  ( 140枚\tFACE_???.BMP)\n"
    "3 : アイテム          (  25枚\tITEM_??.BMP)\n"
    "4 : 背景、タイトル    (  26枚\tTITLE_?.BMP,KUNSHU_?s.BMP,...)\n"
    "5 : 戦闘背景          (  64枚\tFLD_0??_?.BMP)\n"
    "6 : フィールドアイコン( 445枚\tFIELD_??_??.BMP)\n"
    "7 : 兵士（戦闘）      (2149枚\tKV1??00_??_???.BMP)\n"
    "8 : 武将（戦闘）      (3883枚\tKV2???_??_???.BMP)\n"
    "\n"
    "0 : 終了\n\nnumber >\n");

// No newline follows the question, so cases where input ends at the prompt have to add "\n" to the
// expected text themselves.
const std::string kAskPal0 = cp932("パレット0の色を#010101にしますか？ (y/n) >");

const std::string kBadNumber = cp932("Error!  不正な引数が入力されました。in Image No.\n");

// The path goes in exactly as given, so callers pass the displayed form, such as q:\DATA.0 with
// the letter's case as typed, and not the path that is opened.
std::string not_found(const std::string& path) {
  return cp932("Error!  ファイルが見つかりません。> " + path + "\n");
}

// A new fixture is built for each test, with its own drive folder and an empty working folder. The
// archive holds only the sample portraits, so menu answer 2 is the one these tests can run to
// completion.
class Dialogue : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and also keeps the test body from running, so no test starts
    // the tool without a mapped drive.
    if (!testing::drive_mapping_available())
      GTEST_SKIP() << "cannot make a private mount namespace (unshare) to map the drive";
    builder::ArchiveBuilder archive;
    builder::add_sample_portraits(archive);
    archive.write(drive.file("DATA.0"));
  }
  TempDir drive, cwd;
};

TEST_F(Dialogue, AnswersPromptsAndReports) {
  struct Case {
    const char* name;
    std::string input;
    bool with_drive;
    std::string out;
    int status;
  };
  const std::string kDriveInvalid = cp932("Error!  ドライブが無効です。\n");
  // Expected text shows the order of checks: answer 0 quits before the archive is looked for, a
  // missing archive is reported before a bad number, and the palette question comes only once the
  // archive is found. In "\nq\n2\n" the newline is itself the drive answer and takes the "q" line
  // with it, so the drive is invalid. Status 255 is -1 seen through an eight-bit exit status.
  const Case cases[] = {
      {"digit drive", "1\n2\n", true, kBanner + kDriveInvalid, 255},
      {"star drive", "*\n", true, kBanner + kDriveInvalid, 255},
      {"full-width letter", "\x82\x60\n", true, kBanner + kDriveInvalid, 255},
      {"enter alone drops a line", "\nq\n2\n", true, kBanner + kDriveInvalid, 255},
      {"quit", "q\n0\n", true, kBanner + kMenu, 0},
      {"quit with a tail", "q\n07\n", true, kBanner + kMenu, 0},
      {"quit without archive", "q\n0\n", false, kBanner + kMenu, 0},
      {"number 9", "q\n9\n", true, kBanner + kMenu + kBadNumber, 255},
      {"number a", "q\na\n", true, kBanner + kMenu + kBadNumber, 255},
      {"number enter drops a line", "q\n\n2\n", true, kBanner + kMenu + kBadNumber, 255},
      {"no archive", "q\n9\n", false, kBanner + kMenu + not_found("q:\\DATA.0"), 255},
      {"no archive upper", "Q\n2\n", false, kBanner + kMenu + not_found("Q:\\DATA.0"), 255},
      {"first byte only", "cd\n2\n", true, kBanner + kMenu + not_found("c:\\DATA.0"), 255},
      {"end at drive", "", true, kBanner.substr(0, kBanner.size() - 1) + "\n", 255},
      {"end at number", "q\n", true, kBanner + kMenu.substr(0, kMenu.size() - 1) + "\n", 255},
      {"end at palette question", "q\n7\n", true, kBanner + kMenu + kAskPal0 + "\n", 255},
      {"end after a wrong palette answer", "q\n8\nx\n", true,
       kBanner + kMenu + kAskPal0 + "\n" + kAskPal0 + "\n", 255},
      {"no question before a missing archive", "q\n7\ny\n", false,
       kBanner + kMenu + not_found("q:\\DATA.0"), 255},
  };
  for (const Case& c : cases) {
    const auto r = testing::run_extract_tool(c.input, cwd.path(), c.with_drive ? drive.path() : "");
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    // The working folder is shared by all the cases, which works because none of them may write a
    // file; a leftover would also fail the cases after it.
    EXPECT_TRUE(testing::list_dir(cwd.path()).empty()) << c.name;
  }
}

TEST_F(Dialogue, PortraitsRunWritesEveryFileAndReportsEachOne) {
  std::string done;
  for (int n = 0; n < 140; ++n) {
    char line[32];
    // A line is 20 characters, as in "done > FACE_000.BMP" plus the newline, so it fits the
    // 32-byte buffer with its terminator.
    std::snprintf(line, sizeof line, "done > FACE_%03d.BMP\n", n);
    done += line;
  }
  // Upper and lower case reach the same drive; the rest of a line is dropped.
  for (const std::string input : {"q\n2\n", "Q\n2x\n", "q\n25\n"}) {
    // A fresh folder for each input keeps files of an earlier pass out of the count of 140.
    TempDir out;
    const auto r = testing::run_extract_tool(input, out.path(), drive.path());
    EXPECT_EQ(r.out, kBanner + kMenu + done) << input;
    EXPECT_EQ(r.status, 0) << input;
    EXPECT_EQ(testing::list_dir(out.path()).size(), 140u);
    EXPECT_EQ(testing::read_file(out.file("FACE_139.BMP")).size(), 3382u);
  }
}

// A disc mounted as plain ISO 9660 shows data.0; Windows finds any case, and
// so does the tool here. Reports keep the path as formed.
TEST_F(Dialogue, FindsTheArchiveInAnyCase) {
  const std::string portraits = testing::run_extract_tool("q\n2\n", cwd.path(), drive.path()).out;
  // The later runs are compared with this output, so it must first be shown to be a complete run;
  // otherwise two equal failures would pass.
  ASSERT_NE(portraits.find("done > FACE_139.BMP"), std::string::npos) << portraits;
  for (const char* name : {"data.0", "Data.0", "dAtA.0"}) {
    TempDir other_drive, out;
    std::filesystem::copy_file(drive.file("DATA.0"), other_drive.file(name));
    const auto r = testing::run_extract_tool("q\n2\n", out.path(), other_drive.path());
    EXPECT_EQ(r.out, portraits) << name;
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(testing::list_dir(out.path()).size(), 140u) << name;
  }
  // A name that is not the archive's in any case is not taken for it.
  TempDir odd_drive, out;
  // This name starts with the archive's whole name, so a lookup that compared only a prefix would
  // wrongly accept it.
  std::filesystem::copy_file(drive.file("DATA.0"), odd_drive.file("data.01"));
  const auto r = testing::run_extract_tool("q\n2\n", out.path(), odd_drive.path());
  EXPECT_EQ(r.out, kBanner + kMenu + not_found("q:\\DATA.0"));
  EXPECT_EQ(r.status, 255);
}

TEST_F(Dialogue, ShortArchivesEndWithAReadFailure) {
  const std::string kReadFailed =
      cp932("Error!  ファイルの読み込みに失敗しました。in dec_ssface_p\n");
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*shape)(builder::ArchiveBuilder&);
  };
  // In the 1000-byte case the file holds 250 four-byte words, while entry 603 needs at least 604
  // of them, or 2416 bytes.
  const Case cases[] = {
      // The portrait block ends one byte early.
      {"block cut short",
       [](builder::ArchiveBuilder& a) {
         const uint32_t at = a.place(builder::kPortraitEntry, builder::sample_portrait_block());
         a.set_size(at + builder::kPortraitBlockBytes - 1);
       }},
      // Entry 603 points past the end of the file.
      {"entry past the end",
       [](builder::ArchiveBuilder& a) { a.point(builder::kPortraitEntry, 0x7FFFFFF0); }},
      // The file ends inside the directory: entry 603 was never filled.
      {"shorter than the directory", [](builder::ArchiveBuilder& a) { a.set_size(1000); }},
      {"empty file", [](builder::ArchiveBuilder& a) { a.set_size(0); }},
  };
  for (const Case& c : cases) {
    TempDir short_drive, out;
    builder::ArchiveBuilder archive;
    c.shape(archive);
    archive.write(short_drive.file("DATA.0"));
    const auto r = testing::run_extract_tool("q\n2\n", out.path(), short_drive.path());
    // No "done" line stands before the error: even a block that lacks a single byte gives no
    // portrait at all.
    EXPECT_EQ(r.out, kBanner + kMenu + kReadFailed) << c.name;
    EXPECT_EQ(r.status, 255) << c.name;
    EXPECT_TRUE(testing::list_dir(out.path()).empty()) << c.name;
  }
}

// Reads answers from the given bytes (a binary file: fmemopen is POSIX-only);
// prints go to a capture.
struct Input {
  explicit Input(const std::string& bytes) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before fopen reads it.
    std::ofstream(dir.file("input"), std::ios::binary) << bytes;
    file = std::fopen(dir.file("input").c_str(), "rb");
  }
  // The destructor body runs before the members are destroyed, so the file is closed before dir
  // goes away.
  ~Input() { std::fclose(file); }
  TempDir dir;
  std::FILE* file;
};

TEST_F(Dialogue, AFolderNamedDataZeroIsNoArchive) {
  TempDir odd_drive, out;
  // The name matches the archive's, so a lookup by name alone can succeed and the failure then
  // comes from opening or reading.
  std::filesystem::create_directory(odd_drive.file("DATA.0"));
  const auto r = testing::run_extract_tool("q\n2\n", out.path(), odd_drive.path());
  const std::string kReadFailed =
      cp932("Error!  ファイルの読み込みに失敗しました。in dec_ssface_p\n");
  const std::string kNotFound = not_found("q:\\DATA.0");
  // Some systems refuse to open a folder, others open it and fail the reads.
  EXPECT_TRUE(r.out == kBanner + kMenu + kReadFailed || r.out == kBanner + kMenu + kNotFound)
      << r.out;
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(testing::list_dir(out.path()).empty());
}

TEST(ReadAnswer, KeepsTheFirstByteAndDropsTheLine) {
  struct Case {
    std::string input;
    int first, second;  // two answers in a row
  };
  // In "\nskipped\n4\n" the first call answers with the newline and consumes "skipped", so the
  // second call sees '4'. The byte 0xFF must come back as 255; passed through a signed char it
  // would turn into -1.
  const Case cases[] = {
      {"2x\n3\n", '2', '3'},
      {"\nskipped\n4\n", '\n', '4'},  // Enter alone drops the next line too
      {"\xFF\n5", 0xFF, '5'},         // the last line may end without a line end
      {"7", '7', kEndOfInput},
      {"", kEndOfInput, kEndOfInput},
  };
  for (const Case& c : cases) {
    Input in(c.input);
    testing::CaptureStdout out;
    EXPECT_EQ(read_answer(in.file), c.first);
    // The second call reads on from where the first left the stream, so it shows that exactly the
    // right bytes were dropped.
    EXPECT_EQ(read_answer(in.file), c.second);
    out.finish();
  }
}

TEST(AskPal0, AsksUntilYesOrNo) {
  const std::string kQuestion = cp932("パレット0の色を#010101にしますか？ (y/n) >");
  struct Case {
    std::string input;
    bool continued, on;
    int asked;
  };
  // With "x\n\nq\nn\n" the first question gets 'x', the second gets a bare newline that also
  // swallows the "q" line, and the third gets 'n': three questions, not four. With "x\n" the
  // second question meets the end of input, so the call returns false.
  const Case cases[] = {
      {"y\n", true, true, 1},   {"yes\n", true, true, 1},        {"Y\n", true, true, 1},
      {"No\n", true, false, 1}, {"x\n\nq\nn\n", true, false, 3}, {"x\n", false, false, 2},
      {"", false, false, 1},
  };
  for (const Case& c : cases) {
    bool on = false;
    Input in(c.input);
    testing::CaptureStdout out;
    EXPECT_EQ(ask_pal0(in.file, on), c.continued) << c.input;
    const std::string printed = out.finish();
    EXPECT_EQ(on, c.on) << c.input;
    size_t asked = 0;
    // Questions are counted by searching the whole output, since no line structure is assumed
    // between one and the next.
    for (size_t at = printed.find(kQuestion); at != std::string::npos;
         at = printed.find(kQuestion, at + 1))
      ++asked;
    EXPECT_EQ(asked, size_t(c.asked)) << c.input;
  }
}

// The shown path keeps the letter's case, while the path opened outside Windows uses the
// lower-case letter: 'Q' shows as Q:\DATA.0 but opens /mnt/q/DATA.0.
TEST(ArchivePath, ShowsTheLetterAsTypedAndOpensTheMountPoint) {
  EXPECT_EQ(archive_path('q'), "q:\\DATA.0");
  EXPECT_EQ(archive_path('Q'), "Q:\\DATA.0");
#ifdef _WIN32
  EXPECT_EQ(archive_open_path('Q'), "Q:\\DATA.0");
#else
  EXPECT_EQ(archive_open_path('Q'), "/mnt/q/DATA.0");
  EXPECT_EQ(archive_open_path('d'), "/mnt/d/DATA.0");
#endif
}

}  // namespace
}  // namespace orvalis
