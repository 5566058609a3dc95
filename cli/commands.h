#pragma once
// The subcommands. Each adds itself to the application with its options and
// answers what runs when it was chosen; main.cpp lists them. A new subcommand
// is one more file and one more line there.
#include <CLI/CLI.hpp>

#include <functional>

namespace orvalis::cli {

struct Command {
  CLI::App* app;
  std::function<int()> run;
};

Command add_extract_command(CLI::App& parent);
Command add_list_command(CLI::App& parent);
Command add_info_command(CLI::App& parent);
Command add_gallery_command(CLI::App& parent);
Command add_inject_command(CLI::App& parent);
Command add_sets_command(CLI::App& parent);
Command add_diff_command(CLI::App& parent);
Command add_verify_command(CLI::App& parent);

}  // namespace orvalis::cli
