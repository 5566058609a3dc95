#pragma once
// The seeds of inject_plan_fuzz: pictures of the sample as extract writes
// them (BMP and PNG), as they are and with pixels changed, one to three a
// seed, in the target's input form.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvalis::fuzz {

std::vector<std::pair<std::string, std::vector<uint8_t>>> inject_plan_seeds();

}  // namespace orvalis::fuzz
