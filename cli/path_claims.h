#pragma once
// Which picture of an extract run each output path belongs to. Pictures are
// keyed in set order across the run (later steps, then later pictures, have
// larger keys), and of pictures with one path the last in set order wins,
// whatever the timing: the newest claim is taken when a picture is decoded,
// and `named` tells which picture holds the file of that name now.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orvalis {
struct PictureSet;
}

namespace orvalis::cli {

inline uint64_t picture_key(size_t step, size_t index) {
  return (uint64_t(step) << 32) | uint64_t(index);
}

struct Claim {
  uint64_t newest = 0;
  const PictureSet* first_set = nullptr;  // of the first picture that claimed it
  bool named = false;
  size_t named_step = 0, named_index = 0;

  // Whether a later picture than this one has claimed the path.
  bool taken_later(size_t step, size_t index) const { return newest > picture_key(step, index); }
  bool names(size_t step, size_t index) const {
    return named && named_step == step && named_index == index;
  }
  void name(size_t step, size_t index) {
    named = true;
    named_step = step;
    named_index = index;
  }
};

// The claims, spread over shards with a lock each so that writers of
// different paths seldom wait for each other.
class PathClaims {
 public:
  // The picture, of that set, claims the path (its newest claim, if it comes
  // later). Answers the set of the first picture that claimed it: `set`,
  // unless a picture of another set came first.
  const PictureSet* claim(const std::string& path, size_t step, size_t index,
                          const PictureSet* set);

  // Runs act(claim) holding the path's lock; answers what it answers.
  template <typename Act>
  auto with(const std::string& path, Act act) {
    Shard& shard = shard_of(path);
    std::lock_guard<std::mutex> hold(shard.lock);
    return act(shard.claims[path]);
  }

 private:
  static constexpr size_t kShards = 64;
  struct Shard {
    std::mutex lock;
    std::unordered_map<std::string, Claim> claims;
  };
  Shard& shard_of(const std::string& path) {
    return shards_[std::hash<std::string>()(path) % kShards];
  }

  Shard shards_[kShards];
};

}  // namespace orvalis::cli
