/*
 * Turns the text of --set into pointers to entries of the picture set table, and words the help
 * and the complaint about an unknown set. parse_set_list cuts the text at commas, add_item
 * resolves each piece and collects its sets, and a last pass over the table puts them in order.
 * Sets are told apart by address, so the pointers must come from that one table.
 */
#include "cli/set_list.h"

#include <algorithm>
#include <cctype>

#include "cli/closest_word.h"

namespace orvalis::cli {

namespace {

std::string trimmed_lower(const std::string& text) {
  size_t from = 0, to = text.size();
  while (from < to && std::isspace(static_cast<unsigned char>(text[from]))) ++from;
  while (to > from && std::isspace(static_cast<unsigned char>(text[to - 1]))) --to;
  std::string item = text.substr(from, to - from);
  // The cast matters: tolower takes only the values of unsigned char and EOF, and a plain char may
  // be negative.
  for (char& c : item) c = char(std::tolower(static_cast<unsigned char>(c)));
  return item;
}

// One item: "all", a menu number, a set's name in any case, or a range of
// menu numbers "1-3".
bool add_item(const std::string& item, std::vector<const PictureSet*>& chosen) {
  if (item == "all") {
    for (const PictureSet* s : all_sets()) chosen.push_back(s);
    return true;
  }
  if (item.size() == 3 && item[1] == '-') {
    const PictureSet* first = find_set(item[0]);
    const PictureSet* last = find_set(item[2]);
    // The pointers are compared and stepped as places in one table: 3-1 is refused, 2-2 gives one
    // set.
    if (first == nullptr || last == nullptr || first > last) return false;
    for (const PictureSet* s = first; s <= last; ++s) chosen.push_back(s);
    return true;
  }
  const PictureSet* set = item.size() == 1 ? find_set(item[0]) : find_set_by_name(item.c_str());
  if (set == nullptr) return false;
  chosen.push_back(set);
  return true;
}

}  // namespace

std::vector<const PictureSet*> all_sets() {
  std::vector<const PictureSet*> sets;
  for (const PictureSet& s : picture_sets()) sets.push_back(&s);
  return sets;
}

bool parse_set_list(const std::string& list, std::vector<const PictureSet*>& sets,
                    std::string& bad) {
  // Kept apart from sets, so that a bad item leaves the caller's list as it was.
  std::vector<const PictureSet*> chosen;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    const std::string given =
        list.substr(start, comma == std::string::npos ? comma : comma - start);
    if (!add_item(trimmed_lower(given), chosen)) {
      bad = given;
      return false;
    }
    if (comma == std::string::npos) break;
    // After a final comma start equals list.size(), which substr allows, so one empty item is
    // still looked up.
    start = comma + 1;
  }
  // Menu order, each set once: the table is in menu order.
  sets.clear();
  for (const PictureSet* s : all_sets())
    if (std::find(chosen.begin(), chosen.end(), s) != chosen.end()) sets.push_back(s);
  return true;
}

std::string set_names() {
  std::string list;
  for (const PictureSet& set : picture_sets())
    list += std::string(list.empty() ? "" : ", ") + set.answer + " " + set.name;
  return list;
}

std::string set_option_help() {
  return "Sets to take: all, or menu numbers, ranges (1-3) and names separated by commas (" +
         set_names() + ")";
}

std::string unknown_set(const std::string& bad) {
  std::vector<std::string> names = {"all"};
  for (const PictureSet& set : picture_sets()) names.push_back(set.name);
  // Compared in the form add_item saw; the message quotes the item as typed.
  const std::string meant = closest_word(trimmed_lower(bad), names);
  return "--set: '" + bad + "' is no picture set" +
         (meant.empty() ? "" : " (did you mean " + meant + "?)") + "; the sets are " + set_names() +
         ", or all, or a range such as 1-3";
}

}  // namespace orvalis::cli
