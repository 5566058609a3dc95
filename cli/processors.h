#pragma once
// How many processors this process may run on, which is how many jobs a run
// takes unless told: the processors of its affinity mask (sched_getaffinity;
// on Windows the process affinity mask), no more than the CPU quota of its
// cgroup allows, rounded up (a quota of 1.5 processors is 2): cgroup v2
// cpu.max, and on a system that keeps the cpu controller in a version 1
// hierarchy, cpu.cfs_quota_us over cpu.cfs_period_us; there and in every
// cgroup above it. The machine's processor count alone says 15 under
// `taskset -c 0,1` or in a container given 2, and a run with 15 jobs on 2
// processors only has its threads wait for each other.
#include <string>
#include <string_view>

namespace orvalis::cli {

// The processors this process may run on now, at least 1.
int usable_processors();

// The jobs a run takes unless told: usable_processors, worked out on the
// first call.
int default_jobs();

// The processors a cgroup v2 cpu.max line allows ("QUOTA PERIOD", in
// microseconds), rounded up: "150000 100000" is 2. 0 when it sets no quota
// ("max 100000") or cannot be read.
int quota_processors(std::string_view cpu_max);

// The same from a version 1 cgroup's cpu.cfs_quota_us and cpu.cfs_period_us
// (a number each, in microseconds; a quota of -1 sets none).
int cfs_quota_processors(std::string_view quota_us, std::string_view period_us);

// The two ways the kernel keeps cgroups: version 2, one hierarchy with every
// controller; version 1, a hierarchy for each controller or a few, of which
// the one with the cpu controller sets the quota.
enum class CgroupVersion { kV1, kV2 };

// The process's cgroup in that hierarchy, from /proc/self/cgroup: version 2
// the line "0::/PATH", version 1 the line "ID:CONTROLLERS:/PATH" whose
// comma-separated controllers hold "cpu". Empty when it has none.
std::string cgroup_path(std::string_view proc_self_cgroup, CgroupVersion version);

// Where that cgroup's folder is: below the mount in mountinfo
// (/proc/self/mountinfo) of that hierarchy (type cgroup2; version 1, type
// cgroup with "cpu" among its options) whose root holds it. false when none
// does.
bool cgroup_folder(std::string_view mountinfo, const std::string& cgroup, CgroupVersion version,
                   std::string& mount, std::string& folder);

// The fewest processors the quotas of the cgroup in `folder` and of those
// above it, up to the mount point `mount` (whose own quota counts), allow; 0
// when none sets one.
int cgroup_quota(const std::string& mount, const std::string& folder, CgroupVersion version);

}  // namespace orvalis::cli
