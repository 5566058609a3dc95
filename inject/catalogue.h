#pragma once
// What the chosen sets hold in a DATA.0: every picture's name, size, depth
// and stored form, as the extractors hand them over, and for the pictures
// asked for also the picture itself (colour table and raster) as extract
// would write it.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "extract/picture_sets.h"
#include "extract/set_run.h"
#include "image/picture_sink.h"
#include "inject/picture_look.h"
#include "inject/pool.h"

namespace orvalis::inject {

// How the sets of a DATA.0 are decoded: its directory, and the run's choice
// of palette entry 0 (image/pal0_sink.h).
struct Decoding {
  const Directory* dir = nullptr;
  bool pal0 = false;
};

// The sets as the set runner takes them: read side by side through streams
// the pool opens, else in turn through `archive`.
RunSource set_source(Archive& archive, const Decoding& decoding,
                     const std::vector<const PictureSet*>& sets, const Pool& pool);

struct KnownPicture {
  const PictureSet* set = nullptr;
  std::string name;  // as the extractor names it, "FACE_000"
  int32_t width = 0, height = 0;
  uint16_t depth = 0;
  Origin origin;
  bool kept = false;             // palette and pixels below were asked for
  std::vector<uint8_t> palette;  // BMP colour table, 2^depth entries; empty at 24 bits
  std::vector<uint8_t> pixels;   // BMP-ready raster, top row first
  std::vector<size_t> notes;     // what the picture hook noted of it
  // Of every picture: the palette entries its pixels use, the digest of
  // what extract writes of it (0 when it is no picture a file could hold),
  // and the bytes it was found by.
  EntryUse uses{};
  uint64_t look = 0;
  std::vector<StructureSpan> structure;
};

// Work a picture hook hands back, run later on some worker (with that
// worker's stream of the archive) before make_catalogue returns.
using HookJob = std::function<void(Archive& stream)>;

// Told each picture as the extractor hands it over (`known` filled in), on
// the worker that decodes it, with that worker's stream of the archive; it
// may note numbers of its own in known.notes. hand_back: the worker decodes a
// whole set alone, which the others would wait for; what the hook would do
// at length had better be handed back as a job holding what it needs of the
// picture (which is gone once the hook returns). Otherwise it answers null.
using PictureHook = std::function<HookJob(Archive& stream, KnownPicture& known,
                                          const Picture& picture, bool hand_back)>;

struct CataloguedSet {
  const PictureSet* set = nullptr;
  Result result = kOk;            // of the run; not 0: SOURCE cannot extract the set
  std::vector<Failure> failures;  // of the steps that failed, in order
  size_t first = 0, count = 0;    // its pictures in Catalogue::pictures
};

struct Catalogue {
  std::vector<CataloguedSet> sets;
  std::vector<KnownPicture> pictures;
};

// Keeps the pictures of one set run. `keep` answers whether a picture's
// palette and pixels are to be copied (null: all of them).
class CatalogueSink : public PictureSink {
 public:
  // hand_back: as for PictureHook; the jobs handed back go to `later`.
  CatalogueSink(const PictureSet* set, std::vector<KnownPicture>& out,
                const std::function<bool(const char* name)>* keep,
                const PictureHook* hook = nullptr, Archive* stream = nullptr,
                bool hand_back = false, std::function<void(HookJob)>* later = nullptr)
      : set_(set),
        out_(out),
        keep_(keep),
        hook_(hook),
        stream_(stream),
        hand_back_(hand_back && later != nullptr),
        later_(later) {}
  ~CatalogueSink() override { flush(); }
  CatalogueSink(const CatalogueSink&) = delete;
  CatalogueSink& operator=(const CatalogueSink&) = delete;
  Result write(const Picture& picture) override;
  // Hands the jobs held back so far over, as one.
  void flush();

 private:
  // The jobs handed back go over a few at a time: one at a time, the
  // workers taking them and the one decoding the set (hundreds of small
  // field icons and sprite frames) queued for the one lock between them.
  static constexpr size_t kBatchJobs = 32;
  static constexpr uint64_t kBatchBytes = 256 << 10;

  const PictureSet* set_;
  std::vector<KnownPicture>& out_;
  const std::function<bool(const char*)>* keep_;
  const PictureHook* hook_;
  Archive* stream_;
  bool hand_back_;
  std::function<void(HookJob)>* later_;
  std::vector<HookJob> batch_;
  uint64_t batch_bytes_ = 0;
};

// Runs every set by the set runner on the pool's workers, the pictures in
// set order as one run of the set gives them; without a pool, in turn over
// `archive`. `keep` as for CatalogueSink, given the set too. A step whose
// stream cannot be opened fails. `hook`, when given, is told every picture;
// the jobs it hands back run on the workers that have no set left to decode.
Catalogue make_catalogue(Archive& archive, const Decoding& decoding,
                         const std::vector<const PictureSet*>& sets,
                         const std::function<bool(const PictureSet&, const char*)>& keep,
                         const Pool& pool = {}, const PictureHook& hook = nullptr);

}  // namespace orvalis::inject
