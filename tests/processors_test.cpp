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

// A version 1 quota is two files of a number each; -1 sets none.
TEST(Processors, VersionOneQuotaFiles) {
  const struct {
    const char* quota;
    const char* period;
    int processors;
  } cases[] = {
      {"-1\n", "100000\n", 0},
      {"200000\n", "100000\n", 2},
      {"150000\n", "100000\n", 2},
      {"50000", "100000", 1},
      {"300000\n", "50000\n", 6},
      {"100000\n", "0\n", 0},
      {"", "100000\n", 0},
      {"100000\n", "", 0},
      {"100000 100000\n", "100000\n", 0},
      {"100000\n", "1e5\n", 0},
      {"99999999999999999999\n", "1\n", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cfs_quota_processors(c.quota, c.period), c.processors) << c.quota << c.period;
}

TEST(Processors, CgroupOfTheProcess) {
  using V = CgroupVersion;
  const struct {
    const char* lines;
    V version;
    const char* path;
  } cases[] = {
      {"0::/user.slice/user-1000.slice/session-2.scope\n", V::kV2,
       "/user.slice/user-1000.slice/session-2.scope"},
      // Beside the controllers of version 1, which have lines of their own.
      {"4:memory:/a\n1:cpu:/\n0::/b/c\n", V::kV2, "/b/c"},
      {"0::/", V::kV2, "/"},
      {"4:memory:/a\n1:cpu:/\n", V::kV2, ""},
      {"", V::kV2, ""},
      // Version 1: the hierarchy of the cpu controller, alone or with others,
      // never cpuacct's or cpuset's, nor a named one's.
      {"4:memory:/a\n2:cpu:/b/c\n0::/d\n", V::kV1, "/b/c"},
      {"3:cpuset:/x\n2:cpu,cpuacct:/user.slice\n", V::kV1, "/user.slice"},
      {"2:cpuacct,cpu:/y\n", V::kV1, "/y"},
      {"3:cpuset:/x\n2:cpuacct:/z\n1:name=cpu:/w\n0::/v\n", V::kV1, ""},
      {"2:cpu:/a:b\n", V::kV1, "/a:b"},
      {"2:cpu\n", V::kV1, ""},
      {"", V::kV1, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cgroup_path(c.lines, c.version), c.path) << c.lines << int(c.version);
}

TEST(Processors, FolderOfTheCgroup) {
  using V = CgroupVersion;
  const char* const hybrid =
      "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
      "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
      "38 36 0:34 / /sys/fs/cgroup/cpuacct rw,relatime - cgroup cgroup rw,cpuacct\n"
      "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
  const struct {
    const char* mountinfo;
    const char* cgroup;
    V version;
    const char* mount;  // null: none found
    const char* folder;
  } cases[] = {
      {"29 23 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n", "/a.slice/b",
       V::kV2, "/sys/fs/cgroup", "/sys/fs/cgroup/a.slice/b"},
      {"29 23 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", "/", V::kV2, "/sys/fs/cgroup",
       "/sys/fs/cgroup"},
      // A hybrid system: version 1 controllers, and version 2 at unified.
      {hybrid, "/x", V::kV2, "/sys/fs/cgroup/unified", "/sys/fs/cgroup/unified/x"},
      {hybrid, "/x", V::kV1, "/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu/x"},
      {hybrid, "/", V::kV1, "/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu"},
      // Controllers mounted together, the cpu one not first.
      {"25 24 0:22 / /sys/fs/cgroup/cpu,cpuacct rw - cgroup cgroup rw,cpuacct,cpu\n", "/u", V::kV1,
       "/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu,cpuacct/u"},
      {"25 24 0:22 / /c rw - cgroup cgroup rw,cpuset\n26 24 0:23 / /n rw - cgroup cgroup "
       "rw,name=cpu\n",
       "/u", V::kV1, nullptr, nullptr},
      // A container shown its own part of the hierarchy.
      {"10 9 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup rw\n", "/docker/abc", V::kV2,
       "/sys/fs/cgroup", "/sys/fs/cgroup"},
      {"10 9 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup rw\n", "/docker/abc/d", V::kV2,
       "/sys/fs/cgroup", "/sys/fs/cgroup/d"},
      {"10 9 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup rw\n", "/docker/abcd", V::kV2,
       nullptr, nullptr},
      {"10 9 0:26 /docker /sys/fs/cgroup ro - cgroup2 cgroup rw\n", "/other", V::kV2, nullptr,
       nullptr},
      {"11 9 0:27 /docker/abc /sys/fs/cgroup/cpu ro - cgroup cgroup rw,cpu\n", "/docker/abc/e",
       V::kV1, "/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu/e"},
      {"11 9 0:27 /docker/abc /sys/fs/cgroup/cpu ro - cgroup cgroup rw,cpu\n", "/docker/abcd",
       V::kV1, nullptr, nullptr},
      // A blank in the mount point, written in octal.
      {"10 9 0:26 / /mnt/my\\040cgroups rw - cgroup2 none rw\n", "/a", V::kV2, "/mnt/my cgroups",
       "/mnt/my cgroups/a"},
      // Optional fields before the separator.
      {"10 9 0:26 / /cg rw shared:1 master:2 - cgroup2 none rw\n", "/a", V::kV2, "/cg", "/cg/a"},
      {"10 9 0:26 / /cg rw shared:1 - cgroup none rw,cpu\n", "/a", V::kV1, "/cg", "/cg/a"},
      {"37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n", "/a", V::kV2,
       nullptr, nullptr},
      {"46 36 0:42 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n", "/a", V::kV1, nullptr,
       nullptr},
      // A line cut short before the options.
      {"37 36 0:33 / /cg rw - cgroup\n", "/a", V::kV1, nullptr, nullptr},
      {"", "/a", V::kV2, nullptr, nullptr},
      {"10 9 0:26 / /cg rw - cgroup2 none rw\n", "", V::kV2, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    std::string mount, folder;
    const bool found = cgroup_folder(c.mountinfo, c.cgroup, c.version, mount, folder);
    SCOPED_TRACE(std::string(c.mountinfo) + c.cgroup + " version " +
                 (c.version == V::kV1 ? "1" : "2"));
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
  const CgroupVersion v2 = CgroupVersion::kV2;
  fs::create_directories(leaf);
  EXPECT_EQ(cgroup_quota(mount, leaf, v2), 0);              // no cpu.max anywhere
  write_text(work.path() + "/cpu.max", "100000 100000\n");  // above the mount: not read
  EXPECT_EQ(cgroup_quota(mount, leaf, v2), 0);
  write_text(leaf + "/cpu.max", "max 100000\n");
  write_text(mount + "/a.slice/b.slice/cpu.max", "max 100000\n");
  EXPECT_EQ(cgroup_quota(mount, leaf, v2), 0);
  write_text(mount + "/a.slice/cpu.max", "400000 100000\n");
  EXPECT_EQ(cgroup_quota(mount, leaf, v2), 4);
  write_text(leaf + "/cpu.max", "250000 100000\n");
  EXPECT_EQ(cgroup_quota(mount, leaf, v2), 3);
  write_text(mount + "/cpu.max", "150000 100000\n");
  EXPECT_EQ(cgroup_quota(mount, leaf, v2), 2);
  EXPECT_EQ(cgroup_quota(mount, mount, v2), 2);
  // The version 1 files of the same tree are another hierarchy's.
  EXPECT_EQ(cgroup_quota(mount, leaf, CgroupVersion::kV1), 0);
}

// Version 1 as the kernel lays it out: every cgroup holds both files, the
// quota -1 where none is set.
TEST(Processors, VersionOneQuotaOfTheCgroupAndThoseAboveIt) {
  TempDir work;
  const std::string mount = work.file("cpu,cpuacct");
  const std::string middle = mount + "/docker";
  const std::string leaf = middle + "/abc";
  const CgroupVersion v1 = CgroupVersion::kV1;
  for (const std::string& at : {mount, middle, leaf}) {
    write_text(at + "/cpu.cfs_quota_us", "-1\n");
    write_text(at + "/cpu.cfs_period_us", "100000\n");
  }
  write_text(work.path() + "/cpu.cfs_quota_us", "100000\n");  // above the mount: not read
  write_text(work.path() + "/cpu.cfs_period_us", "100000\n");
  EXPECT_EQ(cgroup_quota(mount, leaf, v1), 0);
  write_text(middle + "/cpu.cfs_quota_us", "350000\n");
  EXPECT_EQ(cgroup_quota(mount, leaf, v1), 4);
  EXPECT_EQ(cgroup_quota(mount, middle, v1), 4);
  EXPECT_EQ(cgroup_quota(mount, mount, v1), 0);
  // A period of its own: 150 ms in every 50 ms.
  write_text(leaf + "/cpu.cfs_quota_us", "150000\n");
  write_text(leaf + "/cpu.cfs_period_us", "50000\n");
  EXPECT_EQ(cgroup_quota(mount, leaf, v1), 3);
  // Without its period file a cgroup's quota says nothing.
  fs::remove(leaf + "/cpu.cfs_period_us");
  EXPECT_EQ(cgroup_quota(mount, leaf, v1), 4);
  write_text(mount + "/cpu.cfs_quota_us", "100000\n");
  EXPECT_EQ(cgroup_quota(mount, leaf, v1), 1);
  EXPECT_EQ(cgroup_quota(mount, leaf, CgroupVersion::kV2), 0);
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
