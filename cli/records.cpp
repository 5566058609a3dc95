#include "cli/records.h"

#include "cli/atomic_file.h"
#include "cli/messages.h"

namespace orvalis::cli {

namespace {

nlohmann::ordered_json offset(uint64_t at) {
  return at == kNoOrigin ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(at);
}

}  // namespace

nlohmann::ordered_json files_document(const Source& source, const std::vector<FileRecord>& files,
                                      Format format) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const FileRecord& f : files) {
    const size_t slash = f.path.find_last_of('/');
    nlohmann::ordered_json& entry = list.emplace_back(nlohmann::ordered_json{
        {"name", slash == std::string::npos ? f.path : f.path.substr(slash + 1)},
        {"path", f.path},
        {"set", f.set->name},
        {"width", f.width},
        {"height", f.height},
        {"depth", f.depth},
        {"bytes", f.bytes},
        {"pixels_offset", offset(f.origin.pixels)},
        {"palette_offset", offset(f.origin.palette)},
    });
    if (!f.sha256.empty()) entry["sha256"] = f.sha256;
  }
  return {{"source", source.given},
          {"kind", source.kind_name()},
          {"format", format == Format::kPng ? "png" : "bmp"},
          {"files", std::move(list)}};
}

std::string json_text(const nlohmann::ordered_json& document) {
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

bool write_manifest_file(const std::string& path, const nlohmann::ordered_json& document) {
  return write_text_file(path, json_text(document), "the manifest " + path);
}

}  // namespace orvalis::cli
