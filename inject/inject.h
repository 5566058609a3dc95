#pragma once
// Putting edited pictures back: the picture files a user edited, held
// against what extract makes from SOURCE, become the stored bytes of the
// changed pictures; the bytes several pictures share must agree; NEW is a
// copy of SOURCE with those bytes replaced, verified before it is named.
// Nothing here prints: every outcome comes back in plain words.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "image/picture_file.h"
#include "inject/byte_users.h"
#include "inject/catalogue.h"
#include "inject/edit.h"
#include "inject/merge.h"
#include "inject/new_file.h"
#include "inject/palette_plan.h"

namespace orvalis::inject {

// One file of the pictures folder, read, and the picture it stands for.
struct EditedFile {
  std::string path;  // as the user knows it, "portraits/FACE_000.PNG"
  size_t picture;    // in Catalogue::pictures
  PictureFile file;
};

struct InjectOptions {
  bool pal0 = false;     // palette entry 0 given as 01 01 01 means unchanged
  bool strict = false;   // a picture that cannot be stored exactly is refused
  bool nearest = false;  // a new colour no palette entry can take: the nearest one
  // How a picture of the catalogue is named in the words of a refusal
  // ("portraits/FACE_000.PNG"); null: its set and name.
  std::function<std::string(size_t picture)> name;
};

// Why a file was refused, where the caller may want to add a way out.
enum class Refusal : uint8_t {
  kOther,
  kNewColour,  // a colour no palette entry can take (the nearest would do)
  kInexact,    // colours that cannot be stored exactly, refused as asked
};

struct FileOutcome {
  Verdict verdict = Verdict::kRefused;
  std::string why;  // refused
  Refusal refusal = Refusal::kOther;
  uint32_t rounded_pixels = 0, rounded_colours = 0;
  uint32_t nearest_pixels = 0;       // new colours taken as the nearest palette colour
  std::vector<EntryChange> entries;  // palette entries given a new colour
  // Changed: other pictures that show its pixels and change with them
  // (in Catalogue::pictures).
  std::vector<size_t> also;
  std::vector<Span> ranges;  // changed: the spans of DATA.0 it replaces
};

struct FilePlan;

struct InjectPlan {
  std::vector<FileOutcome> outcomes;  // one per edited file, in their order
  std::vector<PlannedEdit> edits;     // the same
  std::vector<StoredLayout> layouts;  // the same
  // The same: changed pictures, the ranges whose bytes they change.
  std::vector<std::vector<StoredRange>> differing;
  std::vector<Span> replaced;  // every span of DATA.0 replaced, in rising order
  size_t changed = 0, refused = 0;
  bool pal0 = false;  // InjectOptions::pal0: extract gives entry 0 as 01 01 01
  // Pictures not edited whose stored bytes the changes reach, with the
  // digest of what they will show; and the sets to decode again from NEW,
  // every picture of them, in menu order.
  std::vector<std::pair<size_t, uint64_t>> touched;
  std::vector<const PictureSet*> verify_sets;
  std::function<std::string(size_t picture)> name;  // InjectOptions::name, never null
  // The files' plans the plan was made of, spent (their buffers hold every
  // picture's stored bytes and colours): let go of with the plan, which a
  // run that ends at once never takes apart.
  std::vector<FilePlan> spent;
};

// One edited file planned against its picture.
struct FilePlan {
  size_t file = 0;  // the caller's number of the file (EarlyPlans)
  FileOutcome outcome;
  PlannedEdit edit;
  StoredLayout layout;
  std::vector<StoredRange> differing;  // changed: the ranges whose bytes it changes
  bool unread = false;                 // the file could not be read: outcome.why says why
  bool planned = false;                // plan_file made it
  // A paletted picture, until every file of its palette is in: what the
  // file shows, the picture's colour table and its stored bytes in SOURCE.
  bool pending = false;
  FileColours colours;
  std::vector<uint8_t> palette, source;
};

// Plans `file` against picture `k` (its palette kept, its raster `pixels`),
// reading the picture's stored bytes from `source`.
FilePlan plan_file(Archive& source, const KnownPicture& k, const uint8_t* pixels,
                   const PictureFile& file, const InjectOptions& options);

// The edited files planned while the catalogue is made (its picture hook):
// each picture is planned against the files that may stand for it as the
// extractor hands it over, so that no picture's raster is kept; each file is
// read just then, and let go once planned.
class EarlyPlans {
 public:
  // The files (the caller's numbers) that may stand for the picture.
  using Candidates = std::function<void(const PictureSet& set, const std::string& name,
                                        std::vector<size_t>& files)>;
  // Reads file `file`, which stands for `picture`; false with `why`.
  using Reader = std::function<bool(size_t file, const KnownPicture& picture, PictureFile& out,
                                    std::string& why)>;

  EarlyPlans(Candidates candidates, Reader read, const InjectOptions& options);
  PictureHook hook();
  // The plan of `file` against the picture, once the catalogue is made;
  // null when none was made.
  FilePlan* find(const KnownPicture& picture, size_t file);

 private:
  Candidates candidates_;
  Reader read_;
  InjectOptions options_;
  std::mutex lock_;
  std::deque<FilePlan> plans_;  // never moved: the hook adds to it while others run
};

// Reads each edited picture's stored bytes from `source` (DATA.0) and plans
// every edit; refuses those that disagree about shared bytes.
// The files are planned on the pool's workers, each reading `source`
// through a stream of its own. plans: those made already (EarlyPlans),
// files[i] as plans[i] where it is planned; empty, or one for each file.
// users: the catalogue's, when made already (beside other work), else made here.
InjectPlan plan_injection(Archive& source, const Catalogue& catalogue,
                          const std::vector<EditedFile>& files, const InjectOptions& options,
                          const Pool& pool = {}, std::vector<FilePlan> plans = {},
                          const ByteUsers* users = nullptr);

// Where NEW comes from and goes.
struct Destination {
  std::string source;           // the file copied: DATA.0, or the disc image
  std::vector<Extent> extents;  // where DATA.0 lies in it
  std::string path;             // NEW
};

// Writes NEW: the copy, the changed pictures' bytes, then the checks (every
// byte outside the replaced spans is the source's; the changed pictures
// decode to what their edits promised), then its name. On any failure, with
// `why`, nothing is left of NEW.
bool write_injection(const Destination& destination, const Catalogue& catalogue,
                     const std::vector<EditedFile>& files, const InjectPlan& plan,
                     const Decoding& decoding, const std::function<bool()>& cancelled,
                     std::string& why, const Pool& pool = {});

// The same into a NEW begun already (NewFile::begin with the destination's
// source and path), its copy made while the edits were planned.
bool write_injection(NewFile& out, const Destination& destination, const Catalogue& catalogue,
                     const std::vector<EditedFile>& files, const InjectPlan& plan,
                     const Decoding& decoding, std::string& why, const Pool& pool = {});

}  // namespace orvalis::inject
