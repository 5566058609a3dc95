#include "cli/set_list.h"

#include <algorithm>

namespace orvalis::cli {

std::vector<const PictureSet*> all_sets() {
  std::vector<const PictureSet*> sets;
  for (const PictureSet& s : picture_sets()) sets.push_back(&s);
  return sets;
}

bool parse_set_list(const std::string& list, std::vector<const PictureSet*>& sets,
                    std::string& bad) {
  std::vector<const PictureSet*> chosen;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    const std::string item = list.substr(start, comma == std::string::npos ? comma : comma - start);
    if (item == "all") {
      for (const PictureSet* s : all_sets()) chosen.push_back(s);
    } else {
      const PictureSet* set = item.size() == 1 ? find_set(item[0]) : find_set_by_name(item.c_str());
      if (set == nullptr) {
        bad = item;
        return false;
      }
      chosen.push_back(set);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Menu order, each set once: the table is in menu order.
  sets.clear();
  for (const PictureSet* s : all_sets())
    if (std::find(chosen.begin(), chosen.end(), s) != chosen.end()) sets.push_back(s);
  return true;
}

}  // namespace orvalis::cli
