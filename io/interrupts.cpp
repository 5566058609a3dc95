#include "io/interrupts.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <vector>

#include "io/system.h"

namespace orvalis::io {

namespace {

// Writers on many threads enter and forget names at once: each thread has a
// shard of its own (by turns), so that they seldom wait for each other's lock.
// A shard's lock is held while a file is made and while one is renamed or
// removed, so that the signal's thread either sees a file (and removes it)
// or the file does not exist yet or any more.
struct Shard {
  std::mutex lock;
  bool stopping = false;
  std::vector<std::string> names;
};
constexpr int kShards = 16;
Shard shards[kShards];
std::atomic<unsigned> next_shard{0};
// A signal whose files could not all be removed at once (Windows), or 0.
std::atomic<int> pending_signal{0};

int my_shard() {
  thread_local const int mine = int(next_shard++ % kShards);
  return mine;
}

}  // namespace

int enter_temp(std::string& temp, const std::function<bool(std::string&)>& make) {
  const int entry = my_shard();
  Shard& s = shards[entry];
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.stopping) {
    errno = EINTR;
    return -1;
  }
  if (!make(temp)) return -1;
  s.names.push_back(temp);
  return entry;
}

bool forget_temp(int entry, const std::string& temp, const std::function<bool()>& finish) {
  Shard& s = shards[entry >= 0 && entry < kShards ? entry : 0];
  std::unique_lock<std::mutex> hold(s.lock);
  if (const int sig = pending_signal.load(); sig != 0) {
    // The signal's thread left this one (open then) to its writer: closed now.
    system::remove_file(temp);
    system::end_by(sig);
  }
  if (s.stopping) {
    errno = EINTR;
    return false;
  }
  const bool ok = finish();
  const int saved = errno;
  for (size_t i = 0; i < s.names.size(); ++i)
    if (s.names[i] == temp) {
      s.names[i] = std::move(s.names.back());
      s.names.pop_back();
      break;
    }
  errno = saved;
  return ok;
}

bool remove_entered_temps(int sig) {
  bool all = true;
  for (Shard& s : shards) {
    s.lock.lock();
    s.stopping = true;
    std::vector<std::string> left;
    for (const std::string& name : s.names)
      if (!system::remove_file(name)) left.push_back(name);
    s.names = std::move(left);
    all = all && s.names.empty();
  }
  // Every lock stays held, so that no writer makes, renames or removes
  // another file before the process ends.
  if (all) return true;
  // A file still open (Windows) is removed by its writer at its next step.
  pending_signal = sig;
  for (Shard& s : shards) s.lock.unlock();
  return false;
}

}  // namespace orvalis::io
