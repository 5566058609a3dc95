// Both tools under valgrind memcheck on a small archive: no memory error and
// nothing left allocated at exit, threads included (the command-line tool's
// signal thread ends with the run). The full runs of every menu entry are
// tools/valgrind-check.sh.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tools/builder/field_blocks.h"
#include "tools/builder/item_blocks.h"

namespace orvalis {
namespace {

const std::vector<std::string> kMemcheck = {"valgrind",
                                            "--tool=memcheck",
                                            "-q",
                                            "--error-exitcode=99",
                                            "--leak-check=full",
                                            "--show-leak-kinds=all",
                                            "--errors-for-leak-kinds=all"};

bool have_valgrind() {
  return testing::run({"valgrind", "--version"}, "", "/").status == 0;
}

TEST(Valgrind, BothToolsEndWithNothingLeft) {
#ifdef ORVALIS_SANITIZED
  GTEST_SKIP() << "sanitizer build: the tools cannot run under valgrind";
#endif
  if (!have_valgrind()) GTEST_SKIP() << "no valgrind";
  testing::TempDir drive, out;
  builder::ArchiveBuilder archive;
  builder::add_sample_items(archive);
  builder::add_sample_field(archive);  // its marker makes it the game's archive for orvalis
  archive.write(drive.file("DATA.0"));

  std::vector<std::string> cli = kMemcheck;
  cli.insert(cli.end(), {ORVALIS_CLI_BIN, "extract", "--quiet", "--jobs", "3", "--set", "items",
                         "--out", out.path(), drive.file("DATA.0")});
  const testing::RunResult r = testing::run(cli, "", "/");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(testing::list_dir(out.file("items")).size(), 25u);

  if (!testing::drive_mapping_available()) return;
  // The interactive tool runs under valgrind inside its mount namespace.
  testing::TempDir here;
  std::vector<std::string> argv = testing::namespace_prefix();
  argv.insert(argv.end(), {"sh", "-c",
                           "mount -t tmpfs orvalis-test /mnt && mkdir /mnt/q && "
                           "mount --bind \"$1\" /mnt/q || exit 125; shift; exec \"$@\"",
                           "sh", drive.path()});
  argv.insert(argv.end(), kMemcheck.begin(), kMemcheck.end());
  argv.push_back(ORVALIS_EXTRACT_BIN);
  const testing::RunResult d = testing::run(argv, "q\n3\n", here.path());
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(d.err, "");
  EXPECT_EQ(testing::list_dir(here.path()).size(), 25u);
}

}  // namespace
}  // namespace orvalis
