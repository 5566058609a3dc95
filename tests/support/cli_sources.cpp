/*
 * Runs the command-line tool and helper programs for tests, and supplies the archives and disc
 * images they work on. The accessors hand out paths; the two images and the random-pixel archive
 * share one folder, built on first request and kept for later calls. Failures are reported through
 * gtest, so the helpers are to be called from within a running test.
 */
#include "tests/support/cli_sources.h"

#ifdef ORVALIS_CLI_BIN
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "tests/support/sample_drive.h"

namespace orvalis::testing {

namespace {

// A folder made once for the process: the random-pixel sample, and images.
const TempDir& sources() {
  static const std::unique_ptr<TempDir> dir = [] {
    auto d = std::make_unique<TempDir>();
    // Must come before the second image, which is packed from this folder.
    run_required({ORVALIS_MKSAMPLE_BIN, "--random-pixels", "1", d->file("random")});
    make_image(sample_drive().path(), d->file("sample.iso"));
    make_image(d->file("random"), d->file("random.iso"));
    return d;
  }();
  return *dir;
}

}  // namespace

RunResult run_orvalis(std::vector<std::string> args, const std::string& cwd) {
  args.insert(args.begin(), ORVALIS_CLI_BIN);
  return run(args, "", cwd);
}

// Status 127 is the shell's code for a command not found. The check is non-fatal, so the result
// still comes back and other statuses are left to the caller.
RunResult run_required(const std::vector<std::string>& argv, const std::string& cwd) {
  const RunResult r = run(argv, "", cwd);
  EXPECT_NE(r.status, 127) << argv[0] << " is missing: run tools/install-deps.sh";
  return r;
}

void write_file(const std::string& path, const Bytes& bytes) {
  // The temporary stream closes at the end of this statement, so the bytes are flushed before a
  // program reads the file.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

const std::string& sample_data() {
  static const std::string path = sample_drive().file("DATA.0");
  return path;
}

const std::string& sample_image() {
  static const std::string path = sources().file("sample.iso");
  return path;
}

// The first call builds both images too, so it needs xorriso even though only the archive is
// wanted.
const std::string& random_data() {
  static const std::string path = sources().file("random/DATA.0");
  return path;
}

const std::string& random_image() {
  static const std::string path = sources().file("random.iso");
  return path;
}

// The script runs with dir as its working directory, which is why the bare name spec.json finds
// the file written here.
void pil_edit(const std::string& dir, const std::string& spec) {
  ASSERT_FALSE(pillow_python().empty()) << "needs Pillow: run tools/install-deps.sh";
  std::ofstream(dir + "/spec.json") << spec;
  const RunResult r =
      run({pillow_python(), ORVALIS_SOURCE_DIR "/tests/support/pil_edit.py", "spec.json"}, "", dir);
  ASSERT_EQ(r.status, 0) << r.err;
}

void make_image(const std::string& folder, const std::string& image) {
  const RunResult r = run_required({"xorriso", "-as", "mkisofs", "-quiet", "-o", image, folder});
  ASSERT_EQ(r.status, 0) << r.err;
}

}  // namespace orvalis::testing
#endif
