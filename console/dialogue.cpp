#include "console/dialogue.h"

#include "console/bmp_out_sink.h"
#include "console/errormes.h"
#include "console/messages.h"
#include "extract/archive.h"
#include "extract/picture_sets.h"
#include "image/pal0_sink.h"

namespace orvalis {

namespace {

bool is_ascii_letter(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void print(const char* s) {
  std::fputs(s, stdout);
}

// The input ended at a prompt: finish the prompt's line and end the run as a
// failure, since nothing was extracted.
int end_of_input() {
  print("\n");
  return kReported;
}

}  // namespace

int read_answer(std::FILE* in) {
  std::fflush(stdout);
  const int answer = std::getc(in);
  if (answer == EOF) return kEndOfInput;
  for (int c = std::getc(in); c != '\n' && c != EOF; c = std::getc(in)) {
  }
  print("\n");
  return answer;
}

bool ask_pal0(std::FILE* in, bool& force) {
  for (;;) {
    print(text::kAskPal0);
    const int answer = read_answer(in);
    if (answer == kEndOfInput) return false;
    if (answer == 'y' || answer == 'Y') {
      force = true;
      return true;
    }
    if (answer == 'n' || answer == 'N') return true;
  }
}

Result extract_as_dialogue(Extraction& x, const Directory& dir, const PictureSet& set) {
  // A step stops at its first failure, so saying it when the step ends puts
  // the message right after the last "done" line the step printed.
  return run_set(x, dir, set,
                 [](const ExtractorStep&, const Failure& f) { errormes(f.code, f.tag); });
}

std::string archive_path(char drive) {
  return std::string(1, drive) + ":\\DATA.0";
}

std::string archive_open_path(char drive) {
#ifdef _WIN32
  return archive_path(drive);
#else
  const char letter = drive >= 'A' && drive <= 'Z' ? char(drive - 'A' + 'a') : drive;
  const std::string root = std::string("/mnt/") + letter + "/";
  // Windows finds the archive in any case; here the names are listed.
  const std::string found = archive_file_in(root);
  return found.empty() ? root + "DATA.0" : found;
#endif
}

int run_dialogue(std::FILE* in) {
  print(text::kTitle);
  print(text::kMaker);
  print(text::kAskDrive);
  print(text::kDrivePrompt);
  const int drive = read_answer(in);
  if (drive == kEndOfInput) return end_of_input();
  if (!is_ascii_letter(drive)) return errormes(kInvalidDrive, nullptr);

  print(text::kOutputHere);
  print(text::kAskNumber);
  for (const char* line : text::kMenuLines) print(line);
  print("\n");
  print(text::kMenuQuit);
  const int number = read_answer(in);
  if (number == kEndOfInput) return end_of_input();
  if (number == '0') return 0;

  const std::string path = archive_path(char(drive));
  auto archive = FileArchive::open(archive_open_path(char(drive)).c_str());
  if (!archive) return errormes(kFileNotFound, path.c_str());
  Directory dir;
  read_dirtable(*archive, dir.data(), kDirectoryEntries);

  const PictureSet* set = find_set(char(number));
  if (set == nullptr) return errormes(kBadArgument, "Image No.");
  bool pal0 = false;
  if (set->asks_pal0 && !ask_pal0(in, pal0)) return end_of_input();
  BmpOutSink files;
  Pal0Sink sink(files, pal0);
  Extraction x{*archive, sink};
  return extract_as_dialogue(x, dir, *set);
}

}  // namespace orvalis
