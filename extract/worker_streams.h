#pragma once
// One reading stream over DATA.0 for each worker of a run, opened on the
// worker's first use, so that workers side by side never share a stream's
// position; a run on one worker reads through the caller's own stream.
#include <functional>
#include <memory>
#include <vector>

#include "extract/archive.h"

namespace orvalis {

// Opens a reading stream of its own over DATA.0; null when it cannot.
using OpenStream = std::function<std::unique_ptr<Archive>()>;

class WorkerStreams {
 public:
  // shared: what worker 0 reads when the run is not side by side (null: a
  // stream is opened for it too).
  WorkerStreams(OpenStream open, Archive* shared, int workers, bool side_by_side)
      : open_(std::move(open)),
        shared_(side_by_side ? nullptr : shared),
        streams_(size_t(workers < 1 ? 1 : workers)) {}
  // Null when the stream cannot be opened. Only on that worker.
  Archive* at(int worker) {
    if (shared_ != nullptr) return shared_;
    std::unique_ptr<Archive>& s = streams_[size_t(worker)];
    if (!s && open_) s = open_();
    return s.get();
  }

 private:
  OpenStream open_;
  Archive* shared_;
  std::vector<std::unique_ptr<Archive>> streams_;
};

}  // namespace orvalis
