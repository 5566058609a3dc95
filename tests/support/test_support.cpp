#include "tests/support/test_support.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvalis::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "orvalis-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ScopedCwd::ScopedCwd(const std::string& dir) : old_(fs::current_path().string()) {
  fs::current_path(dir);
}
ScopedCwd::~ScopedCwd() {
  fs::current_path(old_);
}

CaptureStdout::CaptureStdout() {
  std::fflush(stdout);
  char tmpl[] = "/tmp/orvalis-stdout-XXXXXX";
  const int fd = mkstemp(tmpl);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  path_ = tmpl;
  saved_ = dup(1);
  dup2(fd, 1);
  close(fd);
}

std::string CaptureStdout::finish() {
  if (saved_ < 0) return {};
  std::fflush(stdout);
  dup2(saved_, 1);
  close(saved_);
  saved_ = -1;
  std::ifstream in(path_, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(path_);
  return bytes;
}

CaptureStdout::~CaptureStdout() {
  finish();
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) {
  return fs::exists(path);
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

uint32_t le32(const Bytes& b, size_t at) {
  return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
         uint32_t(b.at(at + 3)) << 24;
}
uint16_t le16(const Bytes& b, size_t at) {
  return uint16_t(b.at(at) | b.at(at + 1) << 8);
}

std::string cp932(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == iconv_t(-1)) throw std::runtime_error("iconv has no CP932");
  std::string in = utf8;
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

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const std::string& input,
              const std::string& cwd) {
  TempDir io;
  const std::string in_path = io.file("stdin"), out_path = io.file("stdout"),
                    err_path = io.file("stderr");
  std::ofstream(in_path, std::ios::binary) << input;
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
  RunResult r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  return r;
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
  if (geteuid() == 0) return {"unshare", "--mount", "--propagation", "private"};
  return {"unshare", "--mount", "--map-root-user", "--propagation", "private"};
}

bool drive_mapping_available() {
  static const bool available = [] {
    std::vector<std::string> argv = namespace_prefix();
    argv.insert(argv.end(), {"sh", "-c", kMountScript, "sh", "", "q", "true"});
    return run(argv, "", "/").status == 0;
  }();
  return available;
}

RunResult run_extract_tool(const std::string& input, const std::string& cwd,
                           const std::string& drive_dir, char letter) {
  std::vector<std::string> argv = namespace_prefix();
  argv.insert(argv.end(), {"sh", "-c", kMountScript, "sh", drive_dir, std::string(1, letter),
                           ORVALIS_EXTRACT_BIN});
  return run(argv, input, cwd);
}

std::string pillow_python() {
  static const std::string found = [] {
    for (const char* candidate : {"/usr/bin/python3", "python3", "python"}) {
      const RunResult r = run({candidate, "-c", "import PIL"}, "", "/");
      if (r.status == 0) return std::string(candidate);
    }
    return std::string();
  }();
  return found;
}

std::vector<std::string> pillow_sizes(const std::vector<std::string>& paths) {
  std::vector<std::string> sizes;
  const std::string python = pillow_python();
  if (python.empty()) return sizes;
  std::vector<std::string> argv = {python, ORVALIS_SOURCE_DIR "/tests/support/pil_probe.py",
                                   "--sizes"};
  argv.insert(argv.end(), paths.begin(), paths.end());
  std::istringstream s(run(argv, "", "/").out);
  for (std::string line; std::getline(s, line);) sizes.push_back(line);
  return sizes;
}

PilImage pillow_read(const std::string& path, const std::vector<std::pair<int, int>>& at) {
  PilImage img;
  const std::string python = pillow_python();
  if (python.empty()) return img;
  std::vector<std::string> argv = {python, ORVALIS_SOURCE_DIR "/tests/support/pil_probe.py", path};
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
  img.ok = bool(s);
  return img;
}

}  // namespace orvalis::testing
