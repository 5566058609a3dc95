// The checksums of an extraction and its check: extract --checksums writes
// SHA256SUMS that sha256sum -c passes and the manifest's "sha256".
#ifdef ORVALIS_CLI_BIN
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/checksum_list.h"
#include "cli/sha256.h"
#include "tests/support/cli_sources.h"
#include "tests/support/test_support.h"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::run_orvalis;
using testing::run_required;
using testing::RunResult;
using testing::TempDir;

// Path to SHA-256 of each line of a SHA256SUMS.
std::map<std::string, std::string> listed(const std::string& path) {
  std::map<std::string, std::string> sums;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) sums[line.substr(66)] = line.substr(0, 64);
  return sums;
}

TEST(Checksums, Sha256sumPassesTheListAndTheManifestAgrees) {
  const std::vector<std::vector<std::string>> runs = {
      {}, {"--format", "png"}, {"--flat", "--set", "portraits,items"}};
  for (const std::vector<std::string>& more : runs) {
    TempDir t;
    std::vector<std::string> args = {"extract", "-q",    "--checksums", "--manifest",
                                     "m.json",  "--out", "out"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(testing::sample_data());
    RunResult r = run_orvalis(args, t.path());
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_required({"sha256sum", "-c", "--strict", "SHA256SUMS"}, t.file("out"));
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    const std::map<std::string, std::string> sums = listed(t.file("out/SHA256SUMS"));
    std::ifstream in(t.file("m.json"));
    const nlohmann::json manifest = nlohmann::json::parse(in);
    EXPECT_EQ(sums.size(), manifest["files"].size());
    size_t files = 0;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(t.file("out")))
      files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, sums.size() + 1);  // and SHA256SUMS itself
    for (const auto& f : manifest["files"]) {
      const auto at = sums.find(f["path"].get<std::string>());
      ASSERT_NE(at, sums.end()) << f["path"];
      EXPECT_EQ(f["sha256"], at->second) << f["path"];
    }
  }
}

// Names with a backslash or a line end are written escaped, as sha256sum
// writes them and reads them back.
TEST(Checksums, EscapedNamesReadBackBySha256sum) {
  TempDir t;
  std::vector<cli::FileRecord> files;
  for (const std::string name : {"plain.BMP", "back\\slash.BMP", "line\nend.BMP"}) {
    const std::string text = "bytes of " + name;
    testing::write_file(t.file(name), Bytes(text.begin(), text.end()));
    cli::FileRecord f;
    f.path = name;
    f.sha256 = cli::sha256(reinterpret_cast<const uint8_t*>(text.data()), text.size()).hex();
    files.push_back(f);
  }
  const std::string list = cli::checksum_list(files);
  testing::write_file(t.file("SHA256SUMS"), Bytes(list.begin(), list.end()));
  const RunResult r = run_required({"sha256sum", "-c", "--strict", "SHA256SUMS"}, t.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
}

}  // namespace
}  // namespace orvalis
#endif
