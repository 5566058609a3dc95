// orvalis sets: the picture sets, one a line, for people choosing --set and
// for scripts: menu answer, name, folder, whether the interactive tool asks
// the palette-0 question before it, and its heading.
#include <string>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "extract/picture_sets.h"

namespace orvalis::cli {

namespace {

std::string padded(std::string s, size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

int run_sets() {
  for (const PictureSet& set : picture_sets())
    say_out(padded(std::string(1, set.answer), 3) + padded(set.name, 11) +
            padded(std::string(set.folder) + "/", 12) + padded(set.asks_pal0 ? "pal0" : "-", 6) +
            set.title);
  return kExitOk;
}

}  // namespace

Command add_sets_command(CLI::App& parent) {
  CLI::App* app = parent.add_subcommand(
      "sets",
      "List the picture sets: menu answer, name, folder, whether the interactive tool asks "
      "the palette-0 question (pal0), heading");
  // Its own, or the tool's footer about SOURCE would stand under a command
  // that takes none.
  app->footer(
      "The names and menu answers are what --set takes:\n"
      "  orvalis extract --set portraits,8 disc.iso");
  return {app, [] { return run_sets(); }};
}

}  // namespace orvalis::cli
