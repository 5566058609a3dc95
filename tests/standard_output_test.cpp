// Standard output that cannot be written (a full disk behind a redirection,
// here /dev/full): the run fails instead of ending as if all were said.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace orvalis {
namespace {

#ifndef _WIN32
// Runs argv with standard output on /dev/full.
testing::RunResult into_full_disk(std::vector<std::string> argv, const std::string& input) {
  argv.insert(argv.begin(), {"sh", "-c", "exec \"$@\" >/dev/full", "sh"});
  return testing::run(argv, input, "/");
}

TEST(StandardOutput, TheInteractiveToolFailsWhenItsConsoleTextIsLost) {
  // Its console bytes stay as they are; only the status tells.
  EXPECT_EQ(into_full_disk({ORVALIS_EXTRACT_BIN}, "q\n0\n").status, 255);
  EXPECT_EQ(testing::run({ORVALIS_EXTRACT_BIN}, "q\n0\n", "/").status, 0);
}
#endif

}  // namespace
}  // namespace orvalis
