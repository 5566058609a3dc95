#pragma once
// A thread for work beside the caller's, joined when it goes out of scope
// (on an early return or a throw as well), so that it never outlives the
// variables it works on.
#include <thread>
#include <utility>

namespace orvalis::inject {

class JoinedThread {
 public:
  template <typename Work>
  explicit JoinedThread(Work&& work) : thread_(std::forward<Work>(work)) {}
  ~JoinedThread() { join(); }
  JoinedThread(const JoinedThread&) = delete;
  JoinedThread& operator=(const JoinedThread&) = delete;
  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace orvalis::inject
