/*
 * Turns the file records of a run into a JSON document and reads such documents back as picture
 * sizes and offsets. Going out, files_document builds the tree, json_text makes it text and
 * write_manifest_file hands that text to write_text_file. Coming back, read_files_document drives
 * FilesReader through the parser's events, so no tree is built. The two directions meet in the key
 * names: a key renamed in files_document must be renamed in FilesReader too.
 */
#include "cli/records.h"

#include "cli/atomic_file.h"
#include "cli/messages.h"
#include "io/system.h"

namespace orvalis::cli {

namespace {

nlohmann::ordered_json offset(uint64_t at) {
  // The reader ignores null, so an offset written this way leaves the field as a fresh FileOffsets
  // has it.
  return at == kNoOrigin ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(at);
}

// Reads the files of a document as the parser meets them, keeping nothing
// else: what a file of anyone's may hold costs no more than the entries
// read. Containers nested deeper than 8 (the files' fields are at 3) end the
// reading, so that the parser's own stack stays small.
class FilesReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit FilesReader(std::vector<gallery::FileOffsets>& out) : out_(out) {}
  bool found() const { return found_; }

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t n) override {
    if (!in_file()) return true;
    if (key_ == "width" || key_ == "height") {
      int32_t& side = key_ == "width" ? file_.width : file_.height;
      // A side too large for int32_t becomes 0, which makes end_object drop the entry instead of
      // keeping a wrapped size.
      side = n <= uint64_t(INT32_MAX) ? int32_t(n) : 0;
    } else if (key_ == "pixels_offset") {
      file_.pixels = n;
    } else if (key_ == "palette_offset") {
      file_.palette = n;
    }
    return true;
  }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t& text) override {
    if (in_file() && key_ == "path") file_.path = text;
    return true;
  }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    // Depth counts objects and arrays alike: the document is 1, its "files" array 2, an entry 3.
    if (++depth_ == 3 && in_files_) {
      file_ = gallery::FileOffsets{};
      key_.clear();
      file_open_ = true;
    }
    return depth_ <= kDeepest;
  }
  bool key(string_t& name) override {
    // Only a key of the outermost object counts, so a "files" nested deeper is not taken for the
    // list.
    if (depth_ == 1) files_key_ = name == "files";
    key_ = depth_ == 3 ? name : std::string();
    return true;
  }
  bool end_object() override {
    // Tested before depth_ drops, since in_file needs it still at 3. Entries without a path or a
    // positive width and height are left out without failing the read.
    if (in_file() && !file_.path.empty() && file_.width > 0 && file_.height > 0)
      out_.push_back(std::move(file_));
    if (depth_-- == 3) file_open_ = false;
    return true;
  }
  bool start_array(std::size_t) override {
    if (++depth_ == 2 && files_key_) in_files_ = found_ = true;
    // An array as the outermost value has depth 1 and ends the reading.
    return depth_ <= kDeepest && depth_ > 1;
  }
  bool end_array() override {
    if (depth_-- == 2) in_files_ = false;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  static constexpr int kDeepest = 8;
  // Inside one of the files' objects, not deeper.
  bool in_file() const { return depth_ == 3 && file_open_; }

  std::vector<gallery::FileOffsets>& out_;
  gallery::FileOffsets file_;
  std::string key_;
  int depth_ = 0;
  bool files_key_ = false, in_files_ = false, file_open_ = false, found_ = false;
};

}  // namespace

// Each record's set must be non-null, as its name is read here.
nlohmann::ordered_json files_document(const Source& source, const std::vector<FileRecord>& files,
                                      Format format) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const FileRecord& f : files) {
    const size_t slash = f.path.find_last_of(io::system::kSeparators);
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
    // Without a checksum the key is absent, not empty.
    if (!f.sha256.empty()) entry["sha256"] = f.sha256;
  }
  return {{"source", source.given},
          {"kind", source.kind_name()},
          {"format", format == Format::kPng ? "png" : "bmp"},
          {"files", std::move(list)}};
}

std::string json_text(const nlohmann::ordered_json& document) {
  // With the replace handler, bytes that are not valid UTF-8, as a path may hold, become U+FFFD;
  // the default handler would throw.
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

bool read_files_document(const std::string& text, std::vector<gallery::FileOffsets>& out) {
  out.clear();
  FilesReader reader(out);
  // An empty "files" array succeeds with no entries. Text that breaks off midway may already have
  // added some, hence the clear.
  if (!nlohmann::json::sax_parse(text, &reader) || !reader.found()) {
    out.clear();
    return false;
  }
  return true;
}

bool write_manifest_file(const std::string& path, const nlohmann::ordered_json& document) {
  return write_text_file(path, json_text(document), "the manifest " + path);
}

}  // namespace orvalis::cli
