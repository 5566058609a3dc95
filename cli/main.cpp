// orvalis: the scriptable command-line tool, on the same extractors as the
// interactive one.
//   orvalis extract [--set LIST] [--out DIR] [--pal0] ARCHIVE
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/folder_sink.h"
#include "console/errormes.h"
#include "extract/picture_sets.h"
#include "image/colour.h"

namespace orvalis::cli {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* current_set = "";

const char* describe(Result code) {
  switch (code) {
    case kFileNotFound:
      return "file not found";
    case kNotSupported:
      return "not the expected content";
    case kBadArgument:
      return "invalid argument";
    case kNoMemory:
      return "out of memory";
    case kReadFailed:
      return "the archive ends early (truncated or wrong file)";
    case kWriteFailed:
      return "cannot write the output file";
    default:
      return "failed";
  }
}

void cli_reporter(Result code, const char* tag) {
  std::fprintf(stderr, "orvalis: %s: %s%s%s\n", current_set, describe(code),
               tag != nullptr ? " in " : "", tag != nullptr ? tag : "");
}

// "all", or a comma-separated list of menu numbers and set names.
bool parse_sets(const std::string& list, std::vector<const PictureSet*>& out, std::string& bad) {
  if (list == "all") {
    for (const PictureSet* s = picture_sets_begin(); s != picture_sets_end(); ++s) out.push_back(s);
    return true;
  }
  size_t start = 0;
  while (start <= list.size()) {
    const size_t comma = list.find(',', start);
    const std::string item =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const PictureSet* set = item.size() == 1 ? find_set(item[0]) : find_set_by_name(item.c_str());
    if (set == nullptr) {
      bad = item;
      return false;
    }
    out.push_back(set);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

int extract(const std::string& archive_path, const std::string& set_list,
            const std::string& out_dir) {
  std::vector<const PictureSet*> sets;
  std::string bad;
  if (!parse_sets(set_list, sets, bad)) {
    std::fprintf(stderr, "orvalis: unknown set '%s'\n", bad.c_str());
    return kExitUsage;
  }
  auto archive = FileArchive::open(archive_path.c_str());
  if (!archive) {
    std::fprintf(stderr, "orvalis: cannot open %s\n", archive_path.c_str());
    return kExitUsage;
  }
  Directory dir;
  read_dirtable(*archive, dir.data(), kDirectoryEntries);
  set_reporter(cli_reporter);

  int status = kExitOk;
  for (const PictureSet* set : sets) {
    current_set = set->name;
    const std::filesystem::path folder = std::filesystem::path(out_dir) / set->name;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      std::fprintf(stderr, "orvalis: %s: cannot create %s: %s\n", set->name,
                   folder.string().c_str(), ec.message().c_str());
      status = kExitFailed;
      continue;
    }
    FolderSink sink(folder.string());
    Extraction x{*archive, sink};
    if (run_set(x, dir, *set) != kOk) {
      if (!sink.last_failed().empty())
        std::fprintf(stderr, "orvalis: %s: could not write %s\n", set->name,
                     sink.last_failed().c_str());
      status = kExitFailed;
    }
    std::printf("%s: %d files in %s\n", set->name, sink.written(), folder.string().c_str());
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Extracts the pictures of Orvalis from the game disc's DATA.0."};
  app.set_version_flag("--version", "orvalis 1.01");
  app.require_subcommand(1);

  std::string archive_path;
  std::string set_list = "all";
  std::string out_dir = ".";
  CLI::App* ex =
      app.add_subcommand("extract", "Write the pictures of the chosen sets as BMP files.");
  ex->add_option("--set", set_list, "Sets: all, or menu numbers / names separated by commas")
      ->capture_default_str();
  ex->add_option("--out", out_dir, "Output folder (created if missing)")->capture_default_str();
  bool pal0 = false;
  ex->add_flag("--pal0", pal0, "Force palette entry 0 of every picture to the colour 01 01 01");
  ex->add_option("ARCHIVE", archive_path, "Path of DATA.0")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? kExitOk : kExitUsage;
  }
  if (pal0) pal0_override = true;  // before any extraction starts, as the dialogue does
  return extract(archive_path, set_list, out_dir);
}

}  // namespace orvalis::cli

int main(int argc, char** argv) {
  return orvalis::cli::main(argc, argv);
}
