#pragma once
// The sets a command is asked for.
#include <string>
#include <vector>

#include "extract/picture_sets.h"

namespace orvalis::cli {

// "all", or menu numbers, ranges of them ("1-3") and set names in any case,
// separated by commas (blanks around items allowed), into menu order without
// repeats. false with `bad` naming the item that is no set.
bool parse_set_list(const std::string& list, std::vector<const PictureSet*>& sets,
                    std::string& bad);
std::vector<const PictureSet*> all_sets();

// "1 events, 2 portraits, ...": each set's menu number and name.
std::string set_names();
// The help of every command's --set: what parse_set_list takes.
std::string set_option_help();
// "--set: 'faces' is no picture set; the sets are 1 events, ...", with the
// set that was meant when the name is near one: "'portrait' is no picture
// set (did you mean portraits?)".
std::string unknown_set(const std::string& bad);

}  // namespace orvalis::cli
