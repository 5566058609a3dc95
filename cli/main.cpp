// orvalis: the scriptable command-line tool, on the same extractors as the
// interactive one.
//   orvalis extract [options] SOURCE   write the pictures
//   orvalis list [options] SOURCE      show what extract would write
//   orvalis info SOURCE                what SOURCE is, and whether it is whole
//   orvalis gallery FOLDER             a page showing the pictures in a folder
//   orvalis inject [options] SOURCE    edited pictures back into a copy of DATA.0
//   orvalis sets                       the picture sets
//   orvalis diff A B                   the pictures that differ between two
//   orvalis verify SOURCE DIR          whether DIR holds what extract writes
// Exit status: 0 success, 1 extraction failed (wholly or in part), 2 usage
// error or a source that is not the game's archive.
#include <CLI/CLI.hpp>

#include <exception>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "cli/terminal.h"
#include "cli/usage.h"
#include "io/interrupts.h"
#include "io/process_settings.h"

namespace orvalis::cli {

int main(int argc, char** argv) {
  CLI::App app{"Extracts the pictures of Orvalis from the game disc's DATA.0.", "orvalis"};
  app.set_version_flag("--version", "orvalis 1.01");
  app.require_subcommand(1);
  // Options are "--name" on every system: on Windows "/out" would be one
  // too, and a path that starts with a slash taken for it.
  app.allow_windows_style_options(false);
  app.footer(
      "SOURCE is DATA.0, a folder holding it (a mounted disc), or an ISO 9660 image.\n"
      "Run `orvalis COMMAND --help` for a command's options.");

  // The subcommands, in the order --help shows them.
  const std::vector<Command> commands = {
      add_extract_command(app), add_list_command(app),   add_info_command(app),
      add_gallery_command(app), add_inject_command(app), add_sets_command(app),
      add_diff_command(app),    add_verify_command(app),
  };

  wrap_help(app);

  // A word where the command belongs that names none: say so, rather than
  // that a command is missing. Options the command does not know are
  // answered with the one that was meant.
  const Command* chosen = nullptr;
  if (argc > 1 && argv[1][0] != '-') {
    std::string known;
    for (const Command& command : commands) {
      if (command.app->get_name() == argv[1]) chosen = &command;
      known += (known.empty() ? "" : ", ") + command.app->get_name();
    }
    if (chosen == nullptr)
      return usage_error(
          "", std::string("unknown command '") + argv[1] + "' (commands: " + known + ")");
    if (!check_option_names(*chosen->app, argc, argv, 2)) return kExitUnusable;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e) == 0 ? kExitOk : kExitUnusable;  // --help
    return usage_error(chosen != nullptr ? chosen->app->get_name() : "", e.what());
  }
  for (const Command& command : commands)
    if (command.app->parsed()) return command.run();
  return kExitUnusable;
}

}  // namespace orvalis::cli

int main(int argc, char** argv) {
  orvalis::io::apply_process_settings();
  int status = orvalis::cli::kExitFailed;
  try {
    // Before any other thread starts, so that every thread inherits the
    // blocked signals: an interrupted run takes its temporary files with it.
    const orvalis::io::InterruptGuard guard;
    std::vector<std::string> args = orvalis::cli::command_line(argc, argv);
    std::vector<char*> utf8_argv;
    for (std::string& a : args) utf8_argv.push_back(&a[0]);
    utf8_argv.push_back(nullptr);
    status = orvalis::cli::main(int(args.size()), utf8_argv.data());
  } catch (const std::exception& e) {
    orvalis::cli::say_error(e.what());
  }
  return orvalis::cli::checked_standard_output(status);
}
