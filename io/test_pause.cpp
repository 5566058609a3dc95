/*
 * Holds threads at a named point until a file is gone, with the environment read once, at the
 * first pause_point, into one Request that all threads share.
 */
#include "io/test_pause.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "io/system.h"

namespace orvalis::io {

namespace {

struct Request {
  Request() {
    const char* asked = std::getenv("ORVALIS_TEST_PAUSE");
    const std::string text = asked != nullptr ? asked : "";
    // Split at the first colon, so FLAG may hold colons of its own.
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return;
    name = text.substr(0, colon);
    flag = text.substr(colon + 1);
  }
  std::string name, flag;
  std::atomic<bool> paused{false};
  std::atomic<bool> pausing{false};  // from the pause until its flag is gone
};

Request& request() {
  static Request r;
  return r;
}

bool flag_stands(const std::string& flag) {
  std::FILE* f = std::fopen(flag.c_str(), "rb");
  if (f == nullptr) return false;
  std::fclose(f);
  return true;
}

}  // namespace

void pause_point(const std::string& name) {
  Request& r = request();
  if (r.flag.empty()) return;
  // exchange lets one thread alone make the pause, once in a run.
  if (r.name == name && !r.paused.exchange(true)) {
    // If the file cannot be created, flag_stands is false and the run goes on.
    if (std::FILE* f = std::fopen(r.flag.c_str(), "wb")) std::fclose(f);
    r.pausing = true;  // once the flag stands, so that no one sees it gone
  } else if (!r.pausing) {
    return;
  }
  while (flag_stands(r.flag)) system::nap();
  r.pausing = false;
}

}  // namespace orvalis::io
