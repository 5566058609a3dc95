/*
 * Gives the tests scratch folders, captured standard output, file and byte helpers, and child
 * processes whose output comes back as strings. Child processes go through run, which puts the
 * three standard streams on files in a temporary folder, waits for the end and returns status and
 * texts; the extraction tool on a mapped drive and the Pillow readers build on it. Destructors
 * undo what the scoped helpers change. The working folder and descriptor 1 belong to the whole
 * process, so those helpers must be nested, not overlapped between threads.
 */
#include "tests/support/test_support.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace orvalis::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp: try random names until create_directory makes a new one.
  std::random_device seed;
  // The process id is mixed in so that test processes running side by side pick different names
  // even if their seeds agree.
  std::mt19937_64 pick(seed() ^ GetCurrentProcessId());
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const fs::path dir = fs::temp_directory_path() / ("orvalis-test-" + std::to_string(pick()));
    std::error_code ec;
    // create_directory answers false for a folder that already exists, so another test's folder is
    // not taken over; the loop then tries the next name.
    if (fs::create_directory(dir, ec)) path_ = dir.string();
  }
  if (path_.empty()) throw std::runtime_error("no temporary folder could be made");
#else
  std::string tmpl = (fs::temp_directory_path() / "orvalis-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the string must be writable and holds the real path
  // afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
#endif
}

TempDir::~TempDir() {
  // With an error code, remove_all reports a failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// The old folder is read in the initializer, before the change. Declare this after the TempDir it
// enters: destruction runs backwards, so the process leaves the folder before it is removed.
ScopedCwd::ScopedCwd(const std::string& dir) : old_(fs::current_path().string()) {
  fs::current_path(dir);
}
ScopedCwd::~ScopedCwd() {
  fs::current_path(old_);
}

#ifdef _WIN32
// The capture file is binary, so the bytes are those the code handed to the C
// runtime; the console's CR LF line ends are checked end to end under wine.
CaptureStdout::CaptureStdout() {
  // Text still buffered from before the capture must go to the old output, or it would turn up in
  // the captured bytes.
  std::fflush(stdout);
  std::random_device seed;
  std::mt19937_64 pick(seed() ^ GetCurrentProcessId());
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    path_ = (fs::temp_directory_path() / ("orvalis-stdout-" + std::to_string(pick()))).string();
    fd = _open(path_.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  }
  if (fd < 0) throw std::runtime_error("no capture file could be made");
  saved_ = _dup(1);
  _dup2(fd, 1);
  _close(fd);
}

std::string CaptureStdout::finish() {
  // A second call gives an empty string and touches nothing, so the destructor can call finish
  // after the test has.
  if (saved_ < 0) return {};
  std::fflush(stdout);
  _dup2(saved_, 1);
  _close(saved_);
  saved_ = -1;
  std::ifstream in(path_, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Windows does not delete a file this stream still holds open, so it is closed before the
  // remove.
  in.close();
  fs::remove(path_);
  return bytes;
}
#else
CaptureStdout::CaptureStdout() {
  std::fflush(stdout);
  char tmpl[] = "/tmp/orvalis-stdout-XXXXXX";
  const int fd = mkstemp(tmpl);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  path_ = tmpl;
  // The copy keeps the real output reachable while descriptor 1 points at the file. Since the
  // descriptor itself is replaced, output of printf, std::cout and direct writes is caught alike.
  saved_ = dup(1);
  dup2(fd, 1);
  close(fd);
}

std::string CaptureStdout::finish() {
  if (saved_ < 0) return {};
  // The flush must come before descriptor 1 is put back; otherwise the last buffered text would go
  // to the real output and be missing from the result.
  std::fflush(stdout);
  dup2(saved_, 1);
  close(saved_);
  saved_ = -1;
  std::ifstream in(path_, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(path_);
  return bytes;
}
#endif

CaptureStdout::~CaptureStdout() {
  finish();
}

// A file that cannot be opened reads as no bytes, so a test that must tell missing from empty asks
// file_exists too.
Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const fs::path& path) {
  return fs::exists(path);
}

std::vector<std::string> list_dir(const fs::path& path) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
  // Directory iteration has no promised order; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::map<std::string, Bytes> files_below(const fs::path& dir) {
  std::map<std::string, Bytes> files;
  // Keys are paths relative to dir, so two trees in different places compare equal. Folders
  // themselves are left out, and an empty one leaves no trace.
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (!e.is_directory()) files[fs::relative(e.path(), dir).string()] = read_file(e.path());
  return files;
}

uint32_t le32(const Bytes& b, size_t at) {
  // Bytes 78 56 34 12 give 0x12345678. The casts come before the shifts because a byte of 0x80 or
  // more shifted by 24 would not fit an int; at() throws past the end.
  return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
         uint32_t(b.at(at + 3)) << 24;
}
uint16_t le16(const Bytes& b, size_t at) {
  return uint16_t(b.at(at) | b.at(at + 1) << 8);
}

#ifdef _WIN32
std::string cp932(const std::string& utf8) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
  if (utf8.empty()) return utf8;
  const int wide_len =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
  if (wide_len <= 0) throw std::runtime_error("text is not UTF-8");
  std::wstring wide(size_t(wide_len), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), wide_len);
  BOOL lossy = FALSE;
  // The first call only measures and notes whether a character had to be replaced. Best-fit
  // matches are turned off, so a lookalike counts as a loss instead of slipping through.
  const int len = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), wide_len, nullptr, 0,
                                      nullptr, &lossy);
  if (len <= 0 || lossy) throw std::runtime_error("text not representable in CP932");
  std::string out(size_t(len), '\0');
  WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide.data(), wide_len, out.data(), len, nullptr,
                      nullptr);
  return out;
}
#else
std::string cp932(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == iconv_t(-1)) throw std::runtime_error("iconv has no CP932");
  std::string in = utf8;
  // A CP932 character takes at most two bytes and a UTF-8 one at least one, so twice the input is
  // enough. For "abc" 22 bytes are set aside, 19 stay unused, and the resize below leaves 3.
  std::string out(in.size() * 2 + 16, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t src_left = in.size(), dst_left = out.size();
  const size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  iconv_close(cd);
  if (rc == size_t(-1)) throw std::runtime_error("text not representable in CP932");
  out.resize(out.size() - dst_left);
  return out;
}
#endif

namespace {

// A file that was not created gives an empty string, which is what a child that failed before
// opening its streams leaves.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A child's standard streams, as files in a folder of their own.
struct StreamFiles {
  // The folder must stay the first member: the three paths are built from it. It goes with this
  // object, so result copies the texts out.
  TempDir dir;
  const std::string in = dir.file("stdin"), out = dir.file("stdout"), err = dir.file("stderr");

  // The temporary stream closes at the end of the statement, so the input is complete on disk
  // before a child opens it. Files also spare the parent from draining pipes while the child runs.
  explicit StreamFiles(const std::string& input) { std::ofstream(in, std::ios::binary) << input; }
  RunResult result(int status) const {
    RunResult r;
    r.status = status;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }
};

}  // namespace

#ifdef _WIN32

namespace {

// One argument as the C runtime splits a command line: quoted when it holds a
// blank or a quote, backslashes doubled only where they precede a quote.
std::string quote_argument(const std::string& arg) {
  // An empty argument falls through to the quoting, since unquoted it would vanish from the
  // command line.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string q = "\"";
  size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes three and the quote: two stand for the backslash, the
    // third escapes the quote. Before any other character the count stays as it was.
    q.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    q += c;
  }
  q.append(backslashes * 2, '\\');
  return q + "\"";
}

HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition) {
  // The TRUE makes the handle inheritable; without it the child could not use it as a standard
  // stream.
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const std::string& input,
              const std::string& cwd) {
  const StreamFiles files(input);
  std::string command_line;
  for (const std::string& a : argv)
    command_line += (command_line.empty() ? "" : " ") + quote_argument(a);

  HANDLE in = inheritable(files.in, GENERIC_READ, OPEN_EXISTING);
  HANDLE out = inheritable(files.out, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = inheritable(files.err, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOA si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  const bool started = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE &&
                       err != INVALID_HANDLE_VALUE &&
                       CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, cwd.c_str(), &si, &pi);
  // The child has its own inherited copies by now, so the parent's are closed whether or not the
  // start worked.
  for (HANDLE h : {in, out, err})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!started) return files.result(127);  // as a shell reports a program it cannot start
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // The low byte, as a POSIX parent sees it: -1 becomes 255, as on Linux.
  return files.result(int(code & 0xFF));
}

// Mapping a drive letter to a folder for one child needs the mount namespaces
// of Linux; a Windows drive letter would be shared by every test at once.
std::vector<std::string> namespace_prefix() {
  return {};
}

bool drive_mapping_available() {
  return false;
}

RunResult run_extract_tool(const std::string&, const std::string&, const std::string&, char) {
  RunResult r;
  r.err = "run_extract_tool: no drive mapping on Windows; check drive_mapping_available()";
  return r;
}

// The tests' Pillow is a Linux Python, which cannot read the paths of a
// Windows process.
std::string pillow_python() {
  return std::string();
}

#else

RunResult run(const std::vector<std::string>& argv, const std::string& input,
              const std::string& cwd) {
  const StreamFiles files(input);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open(files.in.c_str(), O_RDONLY);
    const int out = open(files.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(files.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit skips the exit handlers and stdio buffers copied from the parent, whose pending output
    // would otherwise be printed twice. 126 marks a failed setup, 127 below a program that could
    // not be run.
    if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal is reported as a shell does: signal 9 gives 137.
  return files.result(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

namespace {

// Mounts an empty tmpfs over /mnt and the drive folder at /mnt/<letter>, in a
// mount namespace of the child's own: nothing outside the test sees it.
const char kMountScript[] =
    "mount -t tmpfs orvalis-test /mnt || exit 125\n"
    "if [ -n \"$1\" ]; then mkdir -p \"/mnt/$2\" && mount --bind \"$1\" \"/mnt/$2\" || exit 125; "
    "fi\n"
    "shift 2; exec \"$@\"\n";

}  // namespace

std::vector<std::string> namespace_prefix() {
  // Root may make a mount namespace directly; another user needs a user namespace where it is
  // mapped to root. Private propagation keeps the mounts from spreading back to the host.
  if (geteuid() == 0) return {"unshare", "--mount", "--propagation", "private"};
  return {"unshare", "--mount", "--map-root-user", "--propagation", "private"};
}

bool drive_mapping_available() {
  // Tried once per process by running `true` behind the same prefix and script; status 0 means the
  // namespace was made and the script reached its exec.
  static const bool available = [] {
    std::vector<std::string> argv = namespace_prefix();
    argv.insert(argv.end(), {"sh", "-c", kMountScript, "sh", "", "q", "true"});
    return run(argv, "", "/").status == 0;
  }();
  return available;
}

std::vector<std::string> extract_tool_command(const std::string& drive_dir, char letter) {
  std::vector<std::string> argv = namespace_prefix();
  // The second "sh" becomes $0, the folder $1 and the letter $2. The script's shift drops those
  // two, leaving the tool and whatever a caller appends as the command to exec.
  argv.insert(argv.end(), {"sh", "-c", kMountScript, "sh", drive_dir, std::string(1, letter),
                           ORVALIS_EXTRACT_BIN});
  return argv;
}

RunResult run_extract_tool(const std::string& input, const std::string& cwd,
                           const std::string& drive_dir, char letter) {
  return run(extract_tool_command(drive_dir, letter), input, cwd);
}

std::string pillow_python() {
  // The first interpreter that can import PIL is kept for the whole process. A candidate that is
  // not installed ends with 127 and is passed over; an empty string means none was found.
  static const std::string found = [] {
    for (const char* candidate : {"/usr/bin/python3", "python3", "python"}) {
      const RunResult r = run({candidate, "-c", "import PIL"}, "", "/");
      if (r.status == 0) return std::string(candidate);
    }
    return std::string();
  }();
  return found;
}

#endif

std::vector<std::string> pillow_sizes(const std::vector<std::string>& paths) {
  std::vector<std::string> sizes;
  const std::string python = pillow_python();
  if (python.empty()) return sizes;
  std::vector<std::string> argv = {python, ORVALIS_SOURCE_DIR "/tests/support/pil_probe.py",
                                   "--sizes"};
  argv.insert(argv.end(), paths.begin(), paths.end());
  // The probe runs in the root folder, so the paths must be absolute. Each line it prints becomes
  // one entry, and without Pillow the list is empty.
  std::istringstream s(run(argv, "", "/").out);
  for (std::string line; std::getline(s, line);) sizes.push_back(line);
  return sizes;
}

PilImage pillow_read(const std::string& path, const std::vector<std::pair<int, int>>& at) {
  PilImage img;
  const std::string python = pillow_python();
  if (python.empty()) return img;
  std::vector<std::string> argv = {python, ORVALIS_SOURCE_DIR "/tests/support/pil_probe.py", path};
  // Points go as separate "x,y" arguments, such as "3,4", and their answers are read back in the
  // same order.
  for (const auto& [x, y] : at) argv.push_back(std::to_string(x) + "," + std::to_string(y));
  const RunResult r = run(argv, "", "/");
  if (r.status != 0) return img;
  std::istringstream s(r.out);
  s >> img.format >> img.mode >> img.width >> img.height;
  for (size_t i = 0; i < at.size(); ++i) {
    PilPixel p{};
    s >> p.index >> p.r >> p.g >> p.b >> p.a;
    img.pixels.push_back(p);
  }
  // A failed read leaves the stream failed, so this one test covers the header and every point.
  // Short output still gives one pixel per point, but ok is false.
  img.ok = bool(s);
  return img;
}

}  // namespace orvalis::testing
