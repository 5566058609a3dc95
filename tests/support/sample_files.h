#pragma once
// The files the sample's sprite sets give, in the order written; defined
// beside the sprite sets' own tests, which know the sample's banks.
#include <string>
#include <vector>

namespace orvalis::testing {

std::vector<std::string> sample_soldier_files();
std::vector<std::string> sample_general_files();

}  // namespace orvalis::testing
