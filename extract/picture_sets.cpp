/*
 * Maps a menu answer or a set name to a row of one constant table, and runs the extractors that
 * row lists. run_set takes the steps in order and hands each to extract_step, which settles the
 * outcome in x.failure before `done` is told of it. step_parts reads neither the table nor the
 * archive: it only computes the picture ranges by which a step can be divided among workers.
 */
#include "extract/picture_sets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace orvalis {

namespace {

// Field icons and the soldier and general sprites are drawn over palette
// entry 0; every other set uses it as a colour like any other. Sprite names
// are prefix_palette_frame, KV10300_01_005 (soldiers, prefix KV1 and four
// digits) or KV2006_00_012 (generals, KV2 and three), and palette and frame
// numbers may grow past their usual widths; field icons are FIELD_gg_ss_ii
// (group, sheet, icon), FIELD_gg_ii or FIELD_gg.
constexpr PictureSet kSets[] = {
    {'1',
     "events",
     "Event pictures",
     "events",
     R"(EV\d{3})",
     NameParts::kPlain,
     false,
     false,
     1,
     {{"dec_ssevent_p", dec_ssevent_p, 31, nullptr, kEventPictures}}},
    {'2',
     "portraits",
     "Portraits",
     "portraits",
     R"(FACE_\d{3})",
     NameParts::kPlain,
     false,
     false,
     1,
     {{"dec_ssface_p", dec_ssface_p, 603, nullptr, kPortraitPictures}}},
    {'3',
     "items",
     "Item icons",
     "items",
     R"(ITEM_\d{2})",
     NameParts::kPlain,
     false,
     false,
     1,
     {{"dec_item_p", dec_item_p, 646, nullptr}}},
    {'4',
     "titles",
     "Titles and backdrops",
     "titles",
     R"(TITLE_\d|MAP|OPTION|READY|KUNSHU_\ds|MEET\d{2}|GMOVER_\d)",
     NameParts::kPlain,
     false,
     false,
     3,
     {{"dec_back1_p", dec_back1_p, 673, nullptr, 0, "the title scan"},
      {"dec_backm_p", nullptr, 0, dec_backm_p, 0, "the meeting scenes"},
      {"dec_backg_p", nullptr, 0, dec_backg_p, 0, "the game-over screens"}}},
    {'5',
     "battle",
     "Battle backgrounds",
     "battle",
     R"(FLD\d{3}_\d)",
     NameParts::kPlain,
     false,
     false,
     1,
     {{"dec_btlbg_p", nullptr, 0, dec_btlbg_p, kBattlePictures}}},
    {'6',
     "field",
     "Field icons",
     "field",
     R"(FIELD_(\d{2})(?:_(\d{2})_\d{2}|_\d{2})?)",
     NameParts::kGroupSheet,
     true,
     true,
     1,
     {{"dec_fldoj_p", dec_fldoj_p, 604, nullptr, kFieldIconPictures}}},
    {'7',
     "soldiers",
     "Soldier sprites",
     "soldiers",
     R"((KV1\d{4})_(\d+)_\d+)",
     NameParts::kBankPalette,
     true,
     true,
     1,
     {{"dec_heisi_p", nullptr, 0, dec_heisi_p}}},
    {'8',
     "generals",
     "General sprites",
     "generals",
     R"((KV2\d{3})_(\d+)_\d+)",
     NameParts::kBankPalette,
     true,
     true,
     1,
     {{"dec_busyo_p", nullptr, 0, dec_busyo_p}}},
};

}  // namespace

const PictureSet* picture_sets_begin() {
  return std::begin(kSets);
}
const PictureSet* picture_sets_end() {
  return std::end(kSets);
}

const PictureSet* find_set(char answer) {
  for (const PictureSet& set : kSets)
    if (set.answer == answer) return &set;
  return nullptr;
}

const PictureSet* find_set_by_name(const char* name) {
  // The match is exact, case included, and `name` must not be null because strcmp reads it.
  for (const PictureSet& set : kSets)
    if (std::strcmp(set.name, name) == 0) return &set;
  return nullptr;
}

std::vector<PictureRange> step_parts(const ExtractorStep& step, int jobs) {
  constexpr uint32_t kFewestPictures = 8;
  const uint32_t pictures = step.pictures;
  // Dividing by 8 caps the parts: 140 pictures give 4 parts for 4 jobs, but 17 for 32 jobs. Under
  // 8 pictures the quotient is 0 and is raised to 1. `jobs` is raised to 1 before the cast, since
  // a negative number would become a huge unsigned one.
  const uint32_t count =
      pictures == 0
          ? 1
          : std::max(1u, std::min(uint32_t(std::max(1, jobs)), pictures / kFewestPictures));
  std::vector<PictureRange> parts(count);
  if (count > 1)
    for (uint32_t k = 0; k < count; ++k) {
      // The product is taken in 64 bits so that it cannot overflow. Each end equals the next
      // begin, so no picture is lost or done twice: 140 pictures in 3 parts start at 0, 46 and 93.
      parts[k].begin = uint32_t(uint64_t(pictures) * k / count);
      parts[k].end = k + 1 == count ? UINT32_MAX : uint32_t(uint64_t(pictures) * (k + 1) / count);
    }
  return parts;
}

Result extract_step(Extraction& x, const Directory& dir, const ExtractorStep& step) {
  x.failure = Failure{};
  // `entry` is looked up only for the first form; a step without by_offset must have by_directory
  // set.
  const Result result = step.by_offset != nullptr ? step.by_offset(x, dir[size_t(step.entry)])
                                                  : step.by_directory(x, dir);
  if (result == kOk) {
    // Drops whatever an extractor noted on the way although it answered kOk.
    x.failure = Failure{};
    return kOk;
  }
  x.failure.record(result, nullptr);  // a code the extractor answered unnoted
  if (x.failure.tag[0] == '\0') std::snprintf(x.failure.tag, sizeof x.failure.tag, "%s", step.tag);
  return kReported;
}

Result run_set(Extraction& x, const Directory& dir, const PictureSet& set, const StepDone& done) {
  Result result = kOk;
  x.written = 0;
  for (int i = 0; i < set.step_count; ++i) {
    if (extract_step(x, dir, set.steps[i]) != kOk) result = kReported;
    // x.failure has to be handed on here, because the next step clears it; after the loop it tells
    // of the last step only.
    if (done) done(set.steps[i], x.failure);
  }
  return result;
}

}  // namespace orvalis
