#pragma once
// One extractor per picture set. Each positions the archive itself, reads its
// blocks into buffers of its own and hands every picture to the sink. The
// first form takes the offset held in one directory entry, the second the
// whole offset directory. Each prints nothing and stops at its first failure.
// Answers: 0; -601 (a block came short: x.failure holds the block) or -503 (no
// memory for its buffer), which the step names with the extractor's name; or
// -1 after a failure noted in x.failure with the tag of what failed.
#include <cstdint>

#include "extract/archive.h"
#include "extract/extraction.h"

namespace orvalis {

// The sets whose pictures can be decoded a range at a time
// (Extraction::range): always this many, each from bytes of its own or from
// a block every part reads whole.
constexpr uint32_t kEventPictures = 169;      // one a record
constexpr uint32_t kPortraitPictures = 140;   // in one block
constexpr uint32_t kBattlePictures = 64;      // two or three a record
constexpr uint32_t kFieldIconPictures = 445;  // in one block

Result dec_ssevent_p(Extraction& x, uint32_t offset);     // event pictures, entry 31
Result dec_ssface_p(Extraction& x, uint32_t offset);      // portraits, entry 603
Result dec_item_p(Extraction& x, uint32_t offset);        // item icons, entry 646
Result dec_back1_p(Extraction& x, uint32_t offset);       // titles and backdrops, entry 673
Result dec_backm_p(Extraction& x, const Directory& dir);  // meeting scenes
Result dec_backg_p(Extraction& x, const Directory& dir);  // game-over screens
Result dec_btlbg_p(Extraction& x, const Directory& dir);  // battle backgrounds
Result dec_fldoj_p(Extraction& x, uint32_t offset);       // field icons, entry 604
Result dec_heisi_p(Extraction& x, const Directory& dir);  // soldier sprites
Result dec_busyo_p(Extraction& x, const Directory& dir);  // general sprites

}  // namespace orvalis
