#pragma once
// Usage errors in one form: every line starts with "orvalis:" and ends with
// where to read more ("see `orvalis extract --help`"); options typed a little
// wrong are answered with the one that was meant; help fits 80 columns.
#include <CLI/CLI.hpp>

#include <string>

namespace orvalis::cli {

// Says "orvalis: TEXT; see `orvalis COMMAND --help`" (COMMAND empty: the
// tool's own help) and answers kExitUnusable.
int usage_error(const std::string& command, const std::string& text);

// The options in args (from the command's name on) that the command does
// not know are said with the closest known one, when one is close. false
// after saying so.
bool check_option_names(const CLI::App& command, int argc, char** argv, int first);

// Wraps the descriptions of every option and subcommand so that help lines
// stay within 80 columns.
void wrap_help(CLI::App& app);

}  // namespace orvalis::cli
