#include <gtest/gtest.h>

#include "console/errormes.h"
#include "tests/support/test_support.h"

namespace orvalis {
namespace {

using testing::cp932;

TEST(Errormes, PrintsEachCodeOnceAndAnswersMinusOne) {
  struct Case {
    Result code;
    const char* tag;
    const char* printed;  // UTF-8; converted to the console's Shift_JIS
    Result answer;
  };
  const Case cases[] = {
      {0, "x", "", 0},
      {-1, "x", "", -1},
      {5, nullptr, "", 5},
      {-105, nullptr, "Error!  ドライブが無効です。\n", -1},
      {-105, "ignored", "Error!  ドライブが無効です。\n", -1},
      {-150, "x", "Error!  ", -1},
      {-2, nullptr, "Error!  ", -1},
      {-201, "q:\\DATA.0", "Error!  ファイルが見つかりません。> q:\\DATA.0\n", -1},
      {-202, "RE_OPEN", "Error!  このファイルは非対応です。> RE_OPEN\n", -1},
      {-501, "Image No.", "Error!  不正な引数が入力されました。in Image No.\n", -1},
      {-503, "cutimage", "Error!  メモリが確保できません。in cutimage\n", -1},
      {-601, "dec_ssface_p", "Error!  ファイルの読み込みに失敗しました。in dec_ssface_p\n", -1},
      {-602, "bmp_out", "Error!  ファイルの書き込みに失敗しました。in bmp_out\n", -1},
      {-700, "x", "Error!  in x\n", -1},
      {-200, "y", "Error!  in y\n", -1},
      // No tag for a code that wants one: the prefix, then errormes's own -501.
      {-601, nullptr, "Error!  Error!  不正な引数が入力されました。in errormes\n", -1},
      // A tag is an argument, never a format.
      {-602, "%s%n", "Error!  ファイルの書き込みに失敗しました。in %s%n\n", -1},
  };
  for (const Case& c : cases) {
    testing::CaptureStdout out;
    const Result answer = errormes(c.code, c.tag);
    EXPECT_EQ(out.finish(), cp932(c.printed)) << c.code;
    EXPECT_EQ(answer, c.answer) << c.code;
  }
}

}  // namespace
}  // namespace orvalis
