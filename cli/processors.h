#pragma once
// How many processors this process may run on, which is how many jobs a run
// takes unless told: the processors of its affinity mask (sched_getaffinity;
// on Windows the process affinity mask), no more than the CPU quota of its
// cgroup allows (cgroup v2 cpu.max, there and in every cgroup above it,
// rounded up: a quota of 1.5 processors is 2). The machine's processor count
// alone says 15 under `taskset -c 0,1` or in a container given 2, and a run
// with 15 jobs on 2 processors only has its threads wait for each other.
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

// The cgroup v2 path of the process, from /proc/self/cgroup (the line
// "0::/PATH"); empty when it has none.
std::string cgroup_v2_path(std::string_view proc_self_cgroup);

// Where that cgroup's folder is: below the cgroup2 mount in mountinfo
// (/proc/self/mountinfo) whose root holds it. false when none does.
bool cgroup_v2_folder(std::string_view mountinfo, const std::string& cgroup, std::string& mount,
                      std::string& folder);

// The fewest processors the quotas of the cgroup in `folder` and of those
// above it, up to the mount point `mount` (whose own quota counts), allow; 0
// when none sets one.
int cgroup_quota(const std::string& mount, const std::string& folder);

}  // namespace orvalis::cli
