#pragma once
// The sample archive in memory and its catalogue, every picture kept, made
// once: what inject's planning is fuzzed against, and what its seeds are
// made from.
#include <cstdint>
#include <vector>

#include "extract/archive.h"
#include "inject/catalogue.h"

namespace orvalis::fuzz {

struct SampleCatalogue {
  std::vector<uint8_t> bytes;
  Directory dir{};
  inject::Catalogue catalogue;
};

const SampleCatalogue& sample_catalogue();

}  // namespace orvalis::fuzz
