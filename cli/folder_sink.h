#pragma once
// The command-line tool's sink: BMP files in a folder of the user's choice.
#include <string>

#include "image/picture_sink.h"

namespace orvalis::cli {

class FolderSink : public PictureSink {
 public:
  explicit FolderSink(std::string dir) : dir_(std::move(dir)) {}
  Result write(const Picture& picture) override;
  int written() const { return written_; }
  const std::string& last_failed() const { return last_failed_; }

 private:
  std::string dir_;
  int written_ = 0;
  std::string last_failed_;
};

}  // namespace orvalis::cli
