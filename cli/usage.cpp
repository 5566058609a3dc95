#include "cli/usage.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "cli/closest_word.h"
#include "cli/exit_codes.h"
#include "cli/messages.h"

namespace orvalis::cli {

namespace {

// Help lines: the name column, then the description.
constexpr size_t kHelpColumns = 80;
constexpr size_t kNameColumn = 30;

bool looks_like_number(const std::string& word) {
  return word.size() > 1 && std::isdigit(static_cast<unsigned char>(word[1]));
}

// Words broken into lines of at most width columns; the line ends the text
// holds are kept.
std::string wrap(const std::string& text, size_t width) {
  std::string out, line;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find_first_of(" \n", start);
    const std::string word = text.substr(start, end == std::string::npos ? end : end - start);
    // The 1 is the joining space: at width 10, "one two" and "six" would make 11, so "six" starts
    // a new line. A word longer than width is not cut.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    if (end == std::string::npos) break;
    if (text[end] == '\n') {
      out += line + "\n";
      line.clear();
    }
    start = end + 1;
  }
  return out + line;
}

// A subcommand's description is wrapped to the description column for its
// parent's list; at the head of its own help it has the whole width.
class SubcommandFormatter : public CLI::Formatter {
 public:
  std::string make_description(const CLI::App* app) const override {
    std::string text = app->get_description();
    // wrap_help has put line ends in for the narrow column, and wrap would keep them.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text.empty() ? std::string() : wrap(text, kHelpColumns) + "\n";
  }
};

}  // namespace

int usage_error(const std::string& command, const std::string& text) {
  const std::string help = command.empty() ? "orvalis --help" : "orvalis " + command + " --help";
  say_error(text + "; see `" + help + "`");
  return kExitUnusable;
}

bool check_option_names(const CLI::App& command, int argc, char** argv, int first) {
  std::vector<std::string> known;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) known.push_back("--" + name);
    for (const std::string& name : option->get_snames()) known.push_back("-" + name);
  }
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") break;
    if (arg.size() < 2 || arg[0] != '-' || looks_like_number(arg)) continue;
    const std::string name = arg.substr(0, arg.find('='));
    // Short options may run together ("-qj4"): only the first is looked at.
    const std::string word = name[1] == '-' ? name : name.substr(0, 2);
    if (std::find(known.begin(), known.end(), word) != known.end()) continue;
    std::vector<std::string> long_names;  // suggest long options only
    for (const std::string& k : known)
      if (k.size() >= 3) long_names.push_back(k);
    const std::string best = closest_word(word, long_names);
    const std::string text =
        "unknown option '" + word + "'" + (best.empty() ? "" : " (did you mean " + best + "?)");
    usage_error(command.get_name(), text);
    return false;
  }
  return true;
}

void wrap_help(CLI::App& app) {
  app.get_formatter()->column_width(kNameColumn);
  for (CLI::Option* option : app.get_options())
    option->description(wrap(option->get_description(), kHelpColumns - kNameColumn));
  // The filter that accepts everything matters: without one, CLI11 answers only the subcommands
  // that were parsed.
  for (CLI::App* sub : app.get_subcommands([](CLI::App*) { return true; })) {
    sub->description(wrap(sub->get_description(), kHelpColumns - kNameColumn));
    // Set before the recursion, which sets the column width on the subcommand's formatter; the
    // other way round, the width would be lost with the replaced one.
    sub->formatter(std::make_shared<SubcommandFormatter>());
    wrap_help(*sub);
  }
}

}  // namespace orvalis::cli
