#pragma once
// inject --patch: a VCDIFF patch (inject/vcdiff.h) that turns the file
// SOURCE names (DATA.0, or the disc image) into NEW, made from the spans of
// DATA.0 the injection replaces: copies of the file between them, their new
// bytes added. It is written as NEW is: under no name (or a temporary one)
// until it is whole, then named; a failure leaves nothing of it.
//
// What the patch checks when it is applied: xdelta3 holds every window it
// decodes against the window's Adler-32, so a source that gives other bytes
// where the patch copies from it (another pressing, a copy with other
// edits) is refused, and so is one cut short.
// The application header names the size and Adler-32 of the file the patch
// is for ("orvalis patch; source 55113728 bytes, Adler-32 0f47edb9"; xdelta3
// printhdr shows it).
//
// The source is read once, once the plan is made, beside NEW's checks: in
// pieces, each piece's Adler-32 taken as it is and with the replacements
// laid over it, a window's joined from its pieces'.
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
  InjectPatch() = default;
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

  std::string path_;
  std::thread writing_;
  std::atomic<bool> stop_{false};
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
