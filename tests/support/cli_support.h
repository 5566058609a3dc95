#pragma once
// The command-line tool as the tests run it. Only for test files built with
// the tool (#ifdef ORVALIS_CLI_BIN).
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace orvalis::testing {

// orvalis with `args`, in `cwd`, with no standard input.
inline RunResult orvalis(std::vector<std::string> args, const std::string& cwd = "/") {
  args.insert(args.begin(), ORVALIS_CLI_BIN);
  return run(args, "", cwd);
}

}  // namespace orvalis::testing
