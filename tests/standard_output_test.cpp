// Standard output that cannot be written (a full disk behind a redirection,
// here /dev/full): the run fails instead of ending as if all were said.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/builder/item_blocks.h"
#include "tools/builder/portrait_blocks.h"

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

#ifdef ORVALIS_CLI_BIN
TEST(StandardOutput, OrvalisSaysSoAndFails) {
  const testing::TempDir work;
  builder::ArchiveBuilder archive;
  builder::add_sample_portraits(archive);
  builder::add_sample_items(archive);
  archive.write(work.file("DATA.0"));
  const std::string data = work.file("DATA.0");
  const std::vector<std::vector<std::string>> commands = {
      {"--version"},
      {"list", "--force", data},
      {"list", "--force", "--json", data},
      {"info", data},
      {"extract", "--force", "--out", work.file("out"), data},
      // Its pictures, as the run above wrote them, back into a new file.
      {"inject", "--force", "--pictures", work.file("out"), "--out", work.file("NEW.0"), data},
  };
  for (std::vector<std::string> command : commands) {
    SCOPED_TRACE(command[0] + " " + command[command.size() > 1 ? 1 : 0]);
    command.insert(command.begin(), ORVALIS_CLI_BIN);
    const auto r = into_full_disk(command, "");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("orvalis: cannot write standard output"), std::string::npos) << r.err;
  }
}
#endif

}  // namespace
}  // namespace orvalis
