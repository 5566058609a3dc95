#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvalis::testing {
namespace {

// The console's line end: the Windows C runtime writes "\n" as CR LF.
#ifdef _WIN32
const std::string kLineEnd = "\r\n";
#else
const std::string kLineEnd = "\n";
#endif

TEST(Support, Cp932GivesShiftJisBytes) {
  EXPECT_EQ(cp932("drive"), "drive");
  EXPECT_EQ(cp932(u8"ドライブ。"), "\x83h\x83\x89\x83\x43\x83u\x81\x42");
  EXPECT_EQ(cp932(u8"？（）、"), "\x81H\x81i\x81j\x81\x41");
  EXPECT_THROW(cp932("\xF0\x9F\x98\x80"), std::runtime_error);  // U+1F600 has no CP932 form
}

TEST(Support, TempDirIsFreshAndGoesAway) {
  std::string kept;
  {
    TempDir a, b;
    EXPECT_NE(a.path(), b.path());
    EXPECT_TRUE(list_dir(a.path()).empty());
    kept = a.path();
  }
  EXPECT_FALSE(file_exists(kept));
}

// Runs the interactive tool on paths that open no archive, with lines typed
// the platform's way: its status and its console bytes come back unchanged.
TEST(Support, RunFeedsInputAndReportsStatusAndOutput) {
  struct Case {
    std::string input;
    int status;
    std::string ends_with;
  };
  const Case cases[] = {
      {"1" + kLineEnd, 255, cp932(u8"Error!  ドライブが無効です。") + kLineEnd},
      {"a" + kLineEnd + "0" + kLineEnd, 0,
       "0 : " + cp932(u8"終了") + kLineEnd + kLineEnd + "number >" + kLineEnd},
  };
  for (const Case& c : cases) {
    TempDir cwd;
    const RunResult r = run({ORVALIS_EXTRACT_BIN}, c.input, cwd.path());
    EXPECT_EQ(r.status, c.status) << c.input;
    EXPECT_EQ(r.out.rfind("Orvalis -PlayStation2-  Image Extractor v1.01" + kLineEnd, 0), 0u);
    ASSERT_GE(r.out.size(), c.ends_with.size());
    EXPECT_EQ(r.out.substr(r.out.size() - c.ends_with.size()), c.ends_with) << c.input;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(list_dir(cwd.path()).empty());
  }
}

TEST(Support, RunReportsAProgramThatCannotStart) {
  TempDir cwd;
  EXPECT_EQ(run({cwd.file("no-such-program")}, "", cwd.path()).status, 127);
}

}  // namespace
}  // namespace orvalis::testing
