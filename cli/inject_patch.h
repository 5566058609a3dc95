#pragma once
// inject --patch: a VCDIFF patch (inject/vcdiff.h) that turns the file
// SOURCE names (DATA.0, or the disc image) into NEW, made from the spans of
// DATA.0 the injection replaces: copies of the file between them, their new
// bytes added. It is written as NEW is: under no name (or a temporary one)
// until it is whole, then named; a failure leaves nothing of it.
//
// What the patch checks when it is applied: xdelta3 holds every window it
// decodes against the window's Adler-32 and refuses a source that gives
// other bytes, as another pressing, a copy cut short or a patched copy
// does. The application header says the size and SHA-256 of the file the
// patch is for ("orvalis patch; source 55113728 bytes, SHA-256 ..."; xdelta3
// printhdr shows it), for a patcher that checks before it writes.
#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "cli/sha256.h"
#include "inject/inject.h"
#include "inject/vcdiff.h"
#include "io/pending_file.h"

namespace orvalis::cli {

class Workers;

class InjectPatch {
 public:
  // Begins reading the file the patch is for, `source`, for its SHA-256,
  // on a thread of its own.
  explicit InjectPatch(const std::string& source);
  ~InjectPatch();  // whatever was written of the patch is removed, unless named
  InjectPatch(const InjectPatch&) = delete;
  InjectPatch& operator=(const InjectPatch&) = delete;

  // Begins writing the patch of the plan for `path`, on a thread of its own
  // (the pieces of the file read on the workers), under no name yet: it
  // turns destination.source into what NEW is (destination.extents place
  // DATA.0's spans in it). All three must last until finish.
  void begin(const std::string& path, const inject::Destination& destination,
             const inject::InjectPlan& plan, Workers& workers);
  // Waits for it and names it. made: NEW, written and named, whose bytes in
  // the replaced spans are held against the patch's first. false with
  // `why`; nothing of the patch is left then.
  bool finish(const std::string& made, Workers& workers, std::string& why);
  // The bytes of the patch written.
  uint64_t written() const { return written_; }

 private:
  bool write(const inject::Destination& destination, const inject::InjectPlan& plan,
             Workers& workers);

  // A piece of the file the windows' checksums are taken in.
  struct Piece {
    uint64_t start;
    uint32_t length;
    uint32_t adler;
  };

  std::string source_, path_;
  std::thread hashing_, writing_;
  std::atomic<bool> stop_{false};
  bool hashed_ = false;
  uint64_t size_ = 0;  // of what was hashed
  Sha256Digest digest_;
  std::deque<std::vector<uint8_t>> painted_;  // new bytes where pictures' overlap
  std::vector<inject::Replacement> replacements_;
  std::vector<Piece> pieces_;
  io::PendingFile file_;
  bool whole_ = false;       // written whole, unnamed
  std::string written_why_;  // why not
  uint64_t written_ = 0;
};

// The patch may be written at `patch`: no folder, FIFO or device stands
// there, its folder exists, and it is neither SOURCE nor NEW (by any link).
// false with `why`: "--patch PATH: ...".
bool check_patch_path(const std::string& patch, const std::string& source, const std::string& made,
                      std::string& why);

}  // namespace orvalis::cli
