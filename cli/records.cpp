#include "cli/records.h"

namespace orvalis::cli {

namespace {

nlohmann::ordered_json offset(uint64_t at) {
  return at == kNoOrigin ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(at);
}

}  // namespace

bool planned_for_output(const Plan& plan, size_t file) {
  const PlannedFile& f = plan.files[file];
  return plan.steps[f.step].usable() && !f.superseded && f.valid;
}

nlohmann::ordered_json files_document(const Source& source, const Plan& plan, Format format,
                                      const std::function<bool(size_t)>& include) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (size_t i = 0; i < plan.files.size(); ++i) {
    if (!include(i)) continue;
    const PlannedFile& f = plan.files[i];
    const size_t slash = f.path.find_last_of('/');
    files.push_back({
        {"name", slash == std::string::npos ? f.path : f.path.substr(slash + 1)},
        {"path", f.path},
        {"set", plan.steps[f.step].set->name},
        {"width", f.width},
        {"height", f.height},
        {"depth", f.depth},
        {"bytes", f.bytes},
        {"pixels_offset", offset(f.origin.pixels)},
        {"palette_offset", offset(f.origin.palette)},
    });
  }
  return {{"source", source.given},
          {"kind", source.kind_name()},
          {"format", format == Format::kPng ? "png" : "bmp"},
          {"files", std::move(files)}};
}

}  // namespace orvalis::cli
