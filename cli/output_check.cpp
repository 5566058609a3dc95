/*
 * Decides before a run writes whether its output folder and manifest path can be used. The first
 * two checks look at what stands at a path and probe whether a new entry can be made; the other
 * two compare the manifest with files to be kept and with names the run may write itself. Each
 * returns true, or false with a whole message in why, which is otherwise left untouched. The file
 * system can change afterwards, so passing does not promise that a later write succeeds.
 */
#include "cli/output_check.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "cli/file_identity.h"
#include "gallery/gallery.h"
#include "io/files.h"

namespace orvalis::cli {

namespace {

namespace fs = std::filesystem;

std::string reason(int error) {
  return std::strerror(error);
}

// The nearest path at or above `path` that exists, "." for a relative path
// none of whose parts exist.
fs::path nearest_existing(const fs::path& path) {
  std::error_code ec;
  for (fs::path p = path; !p.empty(); p = p.parent_path()) {
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing. For a/b/c with only a present, the loop tries a/b/c, then a/b, then answers a.
    if (fs::exists(fs::symlink_status(p, ec))) return p;
    // A root is its own parent; without this the loop would never end.
    if (p == p.parent_path()) break;
  }
  return ".";
}

}  // namespace

bool check_output_folder(const std::string& out, std::string& why) {
  const std::string head = "--out " + out + ": ";
  io::EntryInfo st;
  if (io::entry_at(out, true, st)) {
    if (st.kind != io::EntryKind::kFolder) {
      why = head + "exists and is not a folder";
      return false;
    }
    if (const int error = io::probe_new_entry(out, true)) {
      why = head + "cannot be written into: " + reason(error);
      return false;
    }
    return true;
  }
  // These two codes mean the path is not there yet, or that a part above it is a file; the search
  // below finds which. Another error ends the check. errno still belongs to entry_at, so no call
  // may come between.
  if (errno != ENOENT && errno != ENOTDIR) {
    why = head + reason(errno);
    return false;
  }
  // The path itself is known to be missing, so the search starts at its parent. A bare "out" has
  // an empty parent, which gives ".".
  const fs::path above = nearest_existing(io::fs_path(out).parent_path());
  const std::string base = io::text_of(above);
  if (!io::entry_at(base, true, st)) {
    why = head + "cannot be created: " + base + ": " + reason(errno);
    return false;
  }
  if (st.kind != io::EntryKind::kFolder) {
    why = head + "cannot be created: " + base + " is a file, not a folder";
    return false;
  }
  // The probe answers 0 or an error number, which goes straight to reason.
  if (const int error = io::probe_new_entry(base, true)) {
    why = head + "cannot be created in " + base + ": " + reason(error);
    return false;
  }
  return true;
}

bool check_manifest_path(const std::string& manifest, const std::string& out, std::string& why) {
  const std::string head = "--manifest " + manifest + ": ";
  io::EntryInfo st;
  // A failed lookup is no error here: the manifest usually does not exist yet, and a file that
  // does may be replaced.
  if (io::entry_at(manifest, true, st) && st.kind == io::EntryKind::kFolder) {
    why = head + "is a folder";
    return false;
  }
  fs::path parent = io::fs_path(manifest).parent_path();
  if (parent.empty()) parent = ".";
  // In the output folder, which the run makes when it is missing.
  std::error_code ec_parent, ec_out;
  const fs::path parent_at = fs::weakly_canonical(parent, ec_parent);
  const fs::path out_at = fs::weakly_canonical(io::fs_path(out), ec_out);
  if (!ec_parent && !ec_out && parent_at == out_at) return true;
  const std::string dir = io::text_of(parent);
  if (!io::entry_at(dir, true, st)) {
    why = head + "its folder " + dir + " cannot be used: " + reason(errno);
    return false;
  }
  if (st.kind != io::EntryKind::kFolder) {
    why = head + dir + " is a file, not a folder";
    return false;
  }
  // The flag differs from the one in check_output_folder: here a file is to be made, there a
  // folder.
  if (const int error = io::probe_new_entry(dir, false)) {
    why = head + "cannot be written in " + dir + ": " + reason(error);
    return false;
  }
  return true;
}

bool check_manifest_apart(const std::string& manifest, const std::vector<KeptFile>& kept,
                          std::string& why) {
  for (const KeptFile& k : kept) {
    if (!names_one_file(manifest, k.path)) continue;
    why = "--manifest " + manifest + ": is " + k.what + " (" + k.path +
          ") itself: the manifest would replace it; name another file";
    return false;
  }
  return true;
}

bool check_manifest_clear_of_pictures(const std::string& manifest, const std::string& out,
                                      const std::vector<const PictureSet*>& sets,
                                      const OutputOptions& options, bool gallery,
                                      std::string& why) {
  const fs::path path = io::fs_path(manifest);
  const std::string folder = path.parent_path().empty() ? "." : io::text_of(path.parent_path());
  const std::string name = io::text_of(path.filename());
  const std::string head = "--manifest " + manifest + ": is where ";
  const std::string tail = ": the manifest would replace it; name another file";
  if (gallery && name == "index.html" && names_one_folder(folder, out)) {
    why = head + "--gallery writes its page" + tail;
    return false;
  }
  // Case-blind, as a file system may be.
  std::string extension = io::text_of(path.extension());
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  // output_path writes .PNG and .BMP in capitals; the lowered extension matches either spelling.
  if (extension != (options.format == Format::kPng ? ".png" : ".bmp")) return true;
  // Only the form of the name is judged, as nothing is decoded yet: a name is refused even if the
  // run would turn out to have no such picture.
  const gallery::NameClass named = gallery::classify_name(name);
  const auto chosen = std::find_if(sets.begin(), sets.end(),
                                   [&named](const PictureSet* s) { return named.set == s->name; });
  if (chosen == sets.end()) return true;
  // For portraits/FACE_000.PNG the folder compared is portraits below out, or out itself when
  // flat. The same name in another folder is no clash.
  const std::string set_folder = options.flat ? out : io::joined(out, (*chosen)->folder);
  if (!names_one_folder(folder, set_folder)) return true;
  why = head + "extract writes a picture of " + (*chosen)->name + tail;
  return false;
}

}  // namespace orvalis::cli
