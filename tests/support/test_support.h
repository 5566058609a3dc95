#pragma once
// Helpers shared by the tests: temporary folders, files, running the real
// binaries, Shift_JIS expectations and an independent reader (Pillow).
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orvalis::testing {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Paths as std::filesystem::path, which a std::string or a directory entry's
// path() becomes on every system (on Windows a path is no std::string).
Bytes read_file(const std::filesystem::path& path);
bool file_exists(const std::filesystem::path& path);
// Writes bytes as the whole of a file (made or replaced).
void write_bytes(const std::filesystem::path& path, const Bytes& bytes);
std::vector<std::string> list_dir(const std::filesystem::path& path);  // sorted names
// Every file below dir (not the folders), by its path relative to dir, with its bytes.
std::map<std::string, Bytes> files_below(const std::filesystem::path& dir);

// Changes the working folder for the life of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir);
  ~ScopedCwd();

 private:
  std::string old_;
};

// Collects what is written to standard output (file descriptor 1) meanwhile.
class CaptureStdout {
 public:
  CaptureStdout();
  ~CaptureStdout();
  std::string finish();  // stops capturing and answers the bytes

 private:
  int saved_ = -1;
  std::string path_;
};

// Little-endian fields of a file's bytes.
uint32_t le32(const Bytes& b, size_t at);
uint16_t le16(const Bytes& b, size_t at);

// UTF-8 text as the Shift_JIS (CP932) bytes the console prints, by iconv.
std::string cp932(const std::string& utf8);

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs argv with stdin fed from `input`, in folder cwd. On Windows too (the
// status is then the exit code's low byte, so -1 is 255 as on Linux).
RunResult run(const std::vector<std::string>& argv, const std::string& input,
              const std::string& cwd);

// Runs the interactive tool with drive folder `drive_dir` mounted as
// /mnt/<letter> in a private mount namespace (the rest of /mnt hidden), so the
// answer <letter> reaches DATA.0 in that folder. Empty drive_dir: no drive.
RunResult run_extract_tool(const std::string& input, const std::string& cwd,
                           const std::string& drive_dir = "", char letter = 'q');
// The command run_extract_tool runs (in the end the tool itself, in the same
// process), for tests that start it their own way. Not on Windows.
std::vector<std::string> extract_tool_command(const std::string& drive_dir, char letter = 'q');
// The command that runs its arguments in a private mount namespace (as root,
// or mapped to root in a user namespace), for tests that mount their own.
std::vector<std::string> namespace_prefix();
// Whether run_extract_tool can make its mount namespace here; never on
// Windows, so tests that call run_extract_tool or mount their own must check
// this first and skip.
bool drive_mapping_available();

// Pillow's reading of a file: format, mode, size and the pixels asked for.
struct PilPixel {
  int index;  // palette index, -1 when the picture has no palette
  int r, g, b, a;
};
struct PilImage {
  bool ok = false;
  std::string format, mode;
  int width = 0, height = 0;
  std::vector<PilPixel> pixels;
};
// Empty string when no Python with Pillow is found; always on Windows.
std::string pillow_python();
// Pillow's "WIDTH HEIGHT MODE" for each file, "error" where it cannot read one.
std::vector<std::string> pillow_sizes(const std::vector<std::string>& paths);
PilImage pillow_read(const std::string& path, const std::vector<std::pair<int, int>>& at = {});

}  // namespace orvalis::testing
