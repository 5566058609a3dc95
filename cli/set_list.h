#pragma once
// The sets a command is asked for.
#include <string>
#include <vector>

#include "extract/picture_sets.h"

namespace orvalis::cli {

// "all", or menu numbers and set names separated by commas, into menu order
// without repeats. false with `bad` naming the item that is no set.
bool parse_set_list(const std::string& list, std::vector<const PictureSet*>& sets,
                    std::string& bad);
std::vector<const PictureSet*> all_sets();

}  // namespace orvalis::cli
