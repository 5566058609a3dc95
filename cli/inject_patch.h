#pragma once
// inject --patch: a VCDIFF patch (inject/vcdiff.h) that turns the file
// SOURCE names (DATA.0, or the disc image) into NEW, made from the spans of
// DATA.0 the injection replaces: copies of the file between them, their new
// bytes added. It is written as NEW is: under no name (or a temporary one)
// until it is whole, then named; a failure leaves nothing of it.
//
// What the patch checks when it is applied: xdelta3 holds every window it
// decodes against the window's Adler-32, so a source that gives other bytes
// (another pressing, a copy cut short, a copy patched already) is refused.
// The application header names the size and Adler-32 of the file the patch
// is for ("orvalis patch; source 55113728 bytes, Adler-32 0f47edb9"; xdelta3
// printhdr shows it).
//
// The source is read once, from the start of the run on a thread of its
// own, for the checksums of its pieces; once the plan is made, only the
// pieces that hold replaced bytes are read again.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "inject/inject.h"
#include "inject/vcdiff.h"
#include "io/pending_file.h"

namespace orvalis::cli {

class InjectPatch {
 public:
  // Begins reading `source`, the file the patch is for, on a thread of its own.
  explicit InjectPatch(const std::string& source);
  ~InjectPatch();  // whatever was written of the patch is removed, unless named
  InjectPatch(const InjectPatch&) = delete;
  InjectPatch& operator=(const InjectPatch&) = delete;

  // Begins writing the patch of the plan for `path`, on a thread of its own,
  // under no name yet: it turns destination.source into what NEW is
  // (destination.extents place DATA.0's spans in it). Both must last until
  // finish.
  void begin(const std::string& path, const inject::Destination& destination,
             const inject::InjectPlan& plan);
  // Waits for it and names it. false with `why`; nothing of the patch is
  // left then.
  bool finish(std::string& why);
  // The bytes of the patch written.
  uint64_t written() const { return written_; }

 private:
  bool write(const inject::Destination& destination, const inject::InjectPlan& plan);

  std::string source_, path_;
  std::thread reading_, writing_;
  std::atomic<bool> stop_{false};
  bool read_ = false;                    // the source was read whole
  uint64_t size_ = 0;                    // of what was read
  std::vector<uint32_t> source_adlers_;  // of each piece read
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
