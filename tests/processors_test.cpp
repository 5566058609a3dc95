// The default job count: the processors of the affinity mask, no more than
// the cgroup's CPU quota allows. The quota files are read from a folder made
// here, as the kernel lays them out; the mask is set with taskset, and the
// default shows in --help. The processors are the command-line tool's: not
// in a build without it.
#ifdef ORVALIS_CLI_BIN
#include "cli/processors.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace orvalis::cli {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::TempDir;

TEST(Processors, QuotaLines) {
  const struct {
    const char* line;
    int processors;
  } cases[] = {
      {"max 100000\n", 0},
      {"200000 100000\n", 2},
      {"150000 100000\n", 2},
      {"100001 100000", 2},
      {"50000 100000\n", 1},
      {"1000 100000\n", 1},
      {"1600000 100000\n", 16},
      {"300000 50000\n", 6},
      {"", 0},
      {"100000\n", 0},
      {"100000 0\n", 0},
      {"x 100000\n", 0},
      {"100000  100000\n", 0},
      {"-1 100000\n", 0},
      {"99999999999999999999 1\n", 0},
      {"9223372036854775 1\n", 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(quota_processors(c.line), c.processors) << c.line;
}

TEST(Processors, CgroupOfTheProcess) {
  EXPECT_EQ(cgroup_v2_path("0::/user.slice/user-1000.slice/session-2.scope\n"),
            "/user.slice/user-1000.slice/session-2.scope");
  // Beside the controllers of version 1, which have lines of their own.
  EXPECT_EQ(cgroup_v2_path("4:memory:/a\n1:cpu:/\n0::/b/c\n"), "/b/c");
  EXPECT_EQ(cgroup_v2_path("0::/"), "/");
  EXPECT_EQ(cgroup_v2_path("4:memory:/a\n1:cpu:/\n"), "");
  EXPECT_EQ(cgroup_v2_path(""), "");
}

TEST(Processors, FolderOfTheCgroup) {
  const struct {
    const char* mountinfo;
    const char* cgroup;
    const char* mount;  // null: none found
    const char* folder;
  } cases[] = {
      {"29 23 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n", "/a.slice/b",
       "/sys/fs/cgroup", "/sys/fs/cgroup/a.slice/b"},
      {"29 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", "/", "/sys/fs/cgroup",
       "/sys/fs/cgroup"},
      // A hybrid system: version 1 controllers, and version 2 at unified.
      {"37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
       "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n",
       "/x", "/sys/fs/cgroup/unified", "/sys/fs/cgroup/unified/x"},
      // A container shown its own part of the hierarchy.
      {"10 9 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup rw\n", "/docker/abc",
       "/sys/fs/cgroup", "/sys/fs/cgroup"},
      {"10 9 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup rw\n", "/docker/abc/d",
       "/sys/fs/cgroup", "/sys/fs/cgroup/d"},
      {"10 9 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup rw\n", "/docker/abcd", nullptr,
       nullptr},
      {"10 9 0:26 /docker /sys/fs/cgroup ro - cgroup2 cgroup rw\n", "/other", nullptr, nullptr},
      // A blank in the mount point, written in octal.
      {"10 9 0:26 / /mnt/my\\040cgroups rw - cgroup2 none rw\n", "/a", "/mnt/my cgroups",
       "/mnt/my cgroups/a"},
      // Optional fields before the separator.
      {"10 9 0:26 / /cg rw shared:1 master:2 - cgroup2 none rw\n", "/a", "/cg", "/cg/a"},
      {"37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n", "/a", nullptr,
       nullptr},
      {"", "/a", nullptr, nullptr},
      {"10 9 0:26 / /cg rw - cgroup2 none rw\n", "", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    std::string mount, folder;
    const bool found = cgroup_v2_folder(c.mountinfo, c.cgroup, mount, folder);
    SCOPED_TRACE(std::string(c.mountinfo) + c.cgroup);
    ASSERT_EQ(found, c.mount != nullptr);
    if (!found) continue;
    EXPECT_EQ(mount, c.mount);
    EXPECT_EQ(folder, c.folder);
  }
}

void write_text(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// A quota anywhere from the process's cgroup up to the mount limits it; the
// smallest counts, and nothing above the mount is read.
TEST(Processors, QuotaOfTheCgroupAndThoseAboveIt) {
  TempDir work;
  const std::string mount = work.file("cgroup");
  const std::string leaf = mount + "/a.slice/b.slice/c.scope";
  fs::create_directories(leaf);
  EXPECT_EQ(cgroup_quota(mount, leaf), 0);                  // no cpu.max anywhere
  write_text(work.path() + "/cpu.max", "100000 100000\n");  // above the mount: not read
  EXPECT_EQ(cgroup_quota(mount, leaf), 0);
  write_text(leaf + "/cpu.max", "max 100000\n");
  write_text(mount + "/a.slice/b.slice/cpu.max", "max 100000\n");
  EXPECT_EQ(cgroup_quota(mount, leaf), 0);
  write_text(mount + "/a.slice/cpu.max", "400000 100000\n");
  EXPECT_EQ(cgroup_quota(mount, leaf), 4);
  write_text(leaf + "/cpu.max", "250000 100000\n");
  EXPECT_EQ(cgroup_quota(mount, leaf), 3);
  write_text(mount + "/cpu.max", "150000 100000\n");
  EXPECT_EQ(cgroup_quota(mount, leaf), 2);
  EXPECT_EQ(cgroup_quota(mount, mount), 2);
}

#ifdef ORVALIS_CLI_BIN
// The default --jobs as extract's help shows it.
int default_in_help(const std::vector<std::string>& prefix) {
  std::vector<std::string> argv = prefix;
  for (const char* a : {ORVALIS_CLI_BIN, "extract", "--help"}) argv.push_back(a);
  const RunResult r = testing::run(argv, "", "/");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string mark = "--jobs INT:INT in [1 - 1024]=";
  const size_t at = r.out.find(mark);
  if (at == std::string::npos) {
    ADD_FAILURE() << r.out;
    return 0;
  }
  return std::stoi(r.out.substr(at + mark.size()));
}

TEST(Processors, TheDefaultJobsFollowTheAffinityMask) {
  cpu_set_t mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &mine)) cpus.push_back(c);
  ASSERT_FALSE(cpus.empty());
  // Without a quota, every processor of the mask; a quota can only lower it.
  const int unbound = default_in_help({});
  EXPECT_GE(unbound, 1);
  EXPECT_LE(unbound, int(cpus.size()));
  // The machine has more processors than the mask leaves.
  const std::string one = std::to_string(cpus[0]);
  EXPECT_EQ(default_in_help({"taskset", "-c", one}), 1);
  if (cpus.size() >= 2) {
    const std::string two = one + "," + std::to_string(cpus[1]);
    EXPECT_EQ(default_in_help({"taskset", "-c", two}), std::min(2, unbound));
  }
}
#endif

}  // namespace
}  // namespace orvalis::cli
#endif
