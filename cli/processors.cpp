#include "cli/processors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <fstream>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#include <unistd.h>
#else
#include <thread>
#endif

namespace orvalis::cli {

namespace {

// The first `most` bytes of a file (or all, when shorter); empty when it
// cannot be read. Read a block at a time: the files of /proc have no size.
std::string file_text(const std::string& path, size_t most) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char block[4096];
  while (in && text.size() < most) {
    in.read(block, sizeof block);
    text.append(block, std::min(size_t(in.gcount()), most - text.size()));
  }
  return text;
}

// The number at the start of `text`, which it then leaves; false when there
// is none or it passes 2^63.
bool take_number(std::string_view& text, uint64_t& value) {
  size_t i = 0;
  value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > (UINT64_MAX / 2 - 9) / 10) return false;
    value = value * 10 + uint64_t(text[i] - '0');
  }
  text.remove_prefix(i);
  return i > 0;
}

bool octal(std::string_view digits) {
  return digits[0] >= '0' && digits[0] <= '3' && digits[1] >= '0' && digits[1] <= '7' &&
         digits[2] >= '0' && digits[2] <= '7';
}

// The fields of a mountinfo line are separated by single blanks; a blank or
// backslash inside a path is written in octal (\040, \134).
std::vector<std::string> fields_of(std::string_view line) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ') {
      fields.emplace_back();
    } else if (c == '\\' && i + 3 < line.size() && octal(line.substr(i + 1, 3))) {
      fields.back() +=
          char((line[i + 1] - '0') * 64 + (line[i + 2] - '0') * 8 + (line[i + 3] - '0'));
      i += 3;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

#if defined(__linux__)
// The processors of the affinity mask, in a set as large as the kernel's
// (more than CPU_SETSIZE processors on the largest machines); 0 when it
// cannot be asked.
int affinity_processors() {
  for (int size = 1024; size <= 1 << 20; size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size_t(size));
    if (set == nullptr) return 0;
    const size_t bytes = CPU_ALLOC_SIZE(size_t(size));
    CPU_ZERO_S(bytes, set);
    const bool got = ::sched_getaffinity(0, bytes, set) == 0;
    const int count = got ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (got) return count;
    if (errno != EINVAL) return 0;
  }
  return 0;
}
#endif

}  // namespace

namespace {

// QUOTA microseconds of processor time in every PERIOD, in processors,
// rounded up.
int processors_of(uint64_t quota, uint64_t period) {
  if (period == 0) return 0;
  const uint64_t processors = quota / period + (quota % period != 0 ? 1 : 0);
  return int(std::clamp<uint64_t>(processors, 1, INT_MAX));
}

// A file of one number and its line's end, as the version 1 files hold it.
bool whole_number(std::string_view text, uint64_t& value) {
  return take_number(text, value) && (text.empty() || text == "\n");
}

// Whether `item` is one of the comma-separated items of `list`.
bool listed(std::string_view list, std::string_view item) {
  while (!list.empty()) {
    const size_t comma = std::min(list.find(','), list.size());
    if (list.substr(0, comma) == item) return true;
    list.remove_prefix(std::min(comma + 1, list.size()));
  }
  return false;
}

}  // namespace

int quota_processors(std::string_view cpu_max) {
  uint64_t quota = 0, period = 0;
  if (!take_number(cpu_max, quota) || cpu_max.empty() || cpu_max[0] != ' ') return 0;
  cpu_max.remove_prefix(1);
  if (!take_number(cpu_max, period)) return 0;
  return processors_of(quota, period);
}

int cfs_quota_processors(std::string_view quota_us, std::string_view period_us) {
  uint64_t quota = 0, period = 0;
  if (!whole_number(quota_us, quota) || !whole_number(period_us, period)) return 0;
  return processors_of(quota, period);
}

std::string cgroup_path(std::string_view text, CgroupVersion version) {
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    // ID:CONTROLLERS:PATH; the path may hold colons of its own.
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const bool wanted = version == CgroupVersion::kV2 ? id == "0" && controllers.empty()
                                                      : listed(controllers, "cpu");
    if (wanted) return std::string(line.substr(second + 1));
  }
  return {};
}

bool cgroup_folder(std::string_view mountinfo, const std::string& cgroup, CgroupVersion version,
                   std::string& mount, std::string& folder) {
  if (cgroup.empty() || cgroup[0] != '/') return false;
  while (!mountinfo.empty()) {
    const size_t end = std::min(mountinfo.find('\n'), mountinfo.size());
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
    const std::vector<std::string> f = fields_of(mountinfo.substr(0, end));
    mountinfo.remove_prefix(std::min(end + 1, mountinfo.size()));
    const auto dash = std::find(f.begin(), f.end(), "-");
    if (f.size() < 5 || dash == f.end() || f.end() - dash < 2) continue;
    // A version 1 hierarchy names its controllers among its super options.
    const bool wanted = version == CgroupVersion::kV2
                            ? dash[1] == "cgroup2"
                            : dash[1] == "cgroup" && f.end() - dash >= 4 && listed(dash[3], "cpu");
    if (!wanted) continue;
    // The mount shows the hierarchy from ROOT on: the cgroup must lie below
    // it ("/a/b" lies below "/a", "/ab" does not).
    std::string root = f[3], below = cgroup;
    if (root != "/") {
      if (root.back() == '/') root.pop_back();
      if (cgroup.compare(0, root.size(), root) != 0) continue;
      below = cgroup.substr(root.size());
      if (!below.empty() && below[0] != '/') continue;
    }
    mount = f[4];
    folder = mount + (below == "/" ? "" : below);
    return true;
  }
  return false;
}

int cgroup_quota(const std::string& mount, const std::string& folder, CgroupVersion version) {
  int fewest = 0;
  std::string at = folder;
  for (;;) {
    const int quota = version == CgroupVersion::kV2
                          ? quota_processors(file_text(at + "/cpu.max", 64))
                          : cfs_quota_processors(file_text(at + "/cpu.cfs_quota_us", 64),
                                                 file_text(at + "/cpu.cfs_period_us", 64));
    if (quota > 0 && (fewest == 0 || quota < fewest)) fewest = quota;
    if (at.size() <= mount.size()) break;
    const size_t slash = at.find_last_of('/');
    if (slash == std::string::npos || slash < mount.size()) break;
    at.resize(slash);
  }
  return fewest;
}

int usable_processors() {
#ifdef _WIN32
  DWORD_PTR process = 0, system = 0;
  int count = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0)
    for (; process != 0; process &= process - 1) ++count;
  if (count == 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    count = int(info.dwNumberOfProcessors);
  }
  return std::max(1, count);
#elif defined(__linux__)
  int count = affinity_processors();
  if (count <= 0) count = int(::sysconf(_SC_NPROCESSORS_ONLN));
  // The cgroup file is a line a hierarchy; mountinfo is a line a mount. A
  // system may keep both versions side by side: each quota counts.
  const std::string cgroups = file_text("/proc/self/cgroup", 1 << 16);
  const std::string mountinfo = file_text("/proc/self/mountinfo", 1 << 20);
  for (const CgroupVersion version : {CgroupVersion::kV2, CgroupVersion::kV1}) {
    std::string mount, folder;
    if (!cgroup_folder(mountinfo, cgroup_path(cgroups, version), version, mount, folder)) continue;
    const int quota = cgroup_quota(mount, folder, version);
    if (quota > 0) count = std::min(count, quota);
  }
  return std::max(1, count);
#else
  return std::max(1, int(std::thread::hardware_concurrency()));
#endif
}

int default_jobs() {
  static const int jobs = usable_processors();
  return jobs;
}

}  // namespace orvalis::cli
