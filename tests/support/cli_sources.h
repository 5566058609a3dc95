#pragma once
// What the tests of orvalis diff, verify and inject --patch start from: the
// tool run in a folder, files written, the sample and the sample with random
// pixels (the same layout, every picture different) as DATA.0 and as disc
// images made by xorriso, each made once per test process.
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace orvalis::testing {

// orvalis with these arguments, in folder cwd.
RunResult run_orvalis(std::vector<std::string> args, const std::string& cwd = "/");
// The program, which must be there (tools/install-deps.sh installs it): the
// test fails otherwise, rather than skip.
RunResult run_required(const std::vector<std::string>& argv, const std::string& cwd = "/");

void write_file(const std::string& path, const Bytes& bytes);

// The sample's DATA.0 and an image of a disc holding it; the same for the
// sample with random pixels.
const std::string& sample_data();
const std::string& sample_image();
const std::string& random_data();
const std::string& random_image();

// Pillow's edits of tests/support/pil_edit.py, of the list given as JSON
// text, run in dir (which must have Pillow: tools/install-deps.sh).
void pil_edit(const std::string& dir, const std::string& spec);

// An ISO 9660 image of `folder`, by xorriso.
void make_image(const std::string& folder, const std::string& image);

}  // namespace orvalis::testing
