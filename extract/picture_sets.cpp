#include "extract/picture_sets.h"

#include <cstring>
#include <iterator>

#include "console/errormes.h"

namespace orvalis {

namespace {

constexpr PictureSet kSets[] = {
    {'1', "events", false, 1, {{"dec_ssevent_p", dec_ssevent_p, 31, nullptr}}},
    {'2', "portraits", false, 1, {{"dec_ssface_p", dec_ssface_p, 603, nullptr}}},
    {'3', "items", false, 1, {{"dec_item_p", dec_item_p, 646, nullptr}}},
    {'4',
     "titles",
     false,
     3,
     {{"dec_back1_p", dec_back1_p, 673, nullptr},
      {"dec_backm_p", nullptr, 0, dec_backm_p},
      {"dec_backg_p", nullptr, 0, dec_backg_p}}},
    {'5', "battle", false, 1, {{"dec_btlbg_p", nullptr, 0, dec_btlbg_p}}},
    {'6', "field", true, 1, {{"dec_fldoj_p", dec_fldoj_p, 604, nullptr}}},
    {'7', "soldiers", true, 1, {{"dec_heisi_p", nullptr, 0, dec_heisi_p}}},
    {'8', "generals", true, 1, {{"dec_busyo_p", nullptr, 0, dec_busyo_p}}},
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
  for (const PictureSet& set : kSets)
    if (std::strcmp(set.name, name) == 0) return &set;
  return nullptr;
}

Result run_set(Extraction& x, const Directory& dir, const PictureSet& set) {
  Result reported = kOk;
  x.written = 0;
  for (int i = 0; i < set.step_count; ++i) reported |= run_set_step(x, dir, set, i);
  return reported;
}

Result run_set_step(Extraction& x, const Directory& dir, const PictureSet& set, int step) {
  const ExtractorStep& s = set.steps[step];
  const Result result =
      s.by_offset != nullptr ? s.by_offset(x, dir[size_t(s.entry)]) : s.by_directory(x, dir);
  return errormes(result, s.tag);
}

}  // namespace orvalis
