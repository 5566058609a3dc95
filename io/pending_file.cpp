/*
 * Builds a file completely before it takes its name: create, write, then link to a free name or
 * replace what stands there. A failure return in write_file leaves the cleanup to the destructor.
 * Moving a pending file hands over its descriptor and temporary name, so that one object owns
 * them.
 */
#include "io/pending_file.h"

#include <cerrno>

#include "io/system.h"
#include "io/temp_name.h"
#include "io/test_pause.h"

namespace orvalis::io {

bool write_all(int fd, const uint8_t* data, size_t size) {
  return system::write_whole(data, size, [fd](const uint8_t* piece, size_t n, size_t) {
    return system::write_some(fd, piece, n);
  });
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept {
  if (this != &other) {
    discard();
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    fd_ = other.fd_;
    entry_ = other.entry_;
    // Emptied so that other's destructor finds nothing of this file to discard.
    other.target_.clear();
    other.temp_.clear();
    other.fd_ = -1;
    other.entry_ = -1;
  }
  return *this;
}

void PendingFile::whole() const {
  pause_point(name_of(target_));
}

bool write_file(const std::string& path, const Pieces& pieces, bool unnamed,
                const PendingFile::Replace& how) {
  for (;;) {
    PendingFile file;
    if (!file.create(path, unnamed)) return false;
    if (!file.write(pieces)) return false;
    file.whole();
    if (file.temp().empty()) {
      // Mostly nothing stands at path yet: the name is then taken in one
      // call, with no look at it first.
      switch (file.link_new()) {
        case PendingFile::Link::kNamed:
          return true;
        case PendingFile::Link::kFailed:
          return false;
        case PendingFile::Link::kRefused:
          // Restarts the loop, not the switch: a new PendingFile takes the pieces from the first.
          continue;  // written again, under a temporary name
        case PendingFile::Link::kTaken:
          if (how.refuse_special && special_entry_at(path)) {
            errno = EEXIST;
            return false;
          }
          // Here kTaken is the good answer: the file waits under a temporary name for replace
          // below.
          if (file.name_beside() != PendingFile::Link::kTaken) return false;
          break;
      }
    }
    return file.replace(how);
  }
}

}  // namespace orvalis::io
