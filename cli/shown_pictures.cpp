/*
 * Builds the two kinds of diff side, archive sources and extracted folders, as lists of pictures
 * that each carry a digest of what they show. Both work in two stages: the workers decode and
 * hash, each result going to a place fixed by its index, and then one thread goes through the
 * results in order and settles pictures of the same name. The outcome therefore does not depend on
 * which worker finishes first. The two settle repeats differently: a source keeps the last
 * picture, a folder the first file.
 */
#include "cli/shown_pictures.h"

#include "inject/file_match.h"
#include "io/files.h"

#include <algorithm>
#include <map>
#include <memory>

#include "cli/inject_files.h"
#include "cli/planned_file.h"
#include "cli/shown_digest.h"
#include "extract/thread_pool.h"
#include "gallery/gallery.h"

namespace orvalis::cli {

namespace {

// No picture of the game is larger than 512 x 256: a file's picture of more
// pixels than this could never show the same, and is not read.
constexpr int32_t kLargestSide = 1024;

}  // namespace

bool show_sources(const std::vector<WalkSource>& sources, ThreadPool& workers,
                  std::vector<ShownSide>& out, std::string& why) {
  WalkedPictures<ShownPicture> found(sources);
  std::vector<std::vector<WalkedStep>> steps;
  const WalkVisitor visit = [&](size_t source, size_t step, const PictureSet&, uint64_t index,
                                const Picture& p) {
    // As extract: a picture it cannot write ends its step.
    if (!picture_writable(p)) return kReported;
    // Only the digest is kept, not the pixels. The set and path stay empty here and are filled in
    // below, once the picture comes back with its step.
    found.put(source, step, index,
              {nullptr, p.name != nullptr ? p.name : "", "", p.width, p.height, shown_digest(p)});
    return kOk;
  };
  if (!walk_sets(sources, workers, visit, steps, why)) return false;

  out.assign(sources.size(), {});
  for (size_t s = 0; s < sources.size(); ++s) {
    // Of pictures of one name in a set, the last in set order, as extract
    // leaves the last one's file.
    std::map<std::pair<const PictureSet*, std::string>, size_t> by_name;
    // The first function receives the pictures, the second the steps that failed, which go to
    // `skipped` for the caller to report.
    found.each(
        s, steps[s],
        [&](const WalkedStep& step, ShownPicture& p) {
          p.set = step.result.set;
          p.path = std::string(p.set->folder) + "/" + p.name;
          // The 0 is a placeholder, replaced by the real position when the name is new. A later
          // picture of that name overwrites the earlier one in place, so the list keeps the order
          // of first appearance. The key takes its copy of the name before p is moved from.
          const auto [it, fresh] = by_name.emplace(std::make_pair(p.set, p.name), 0);
          if (fresh) it->second = out[s].pictures.size();
          if (fresh)
            out[s].pictures.push_back(std::move(p));
          else
            out[s].pictures[it->second] = std::move(p);
        },
        [&](const WalkedStep& step) { out[s].skipped.push_back(step.result); });
  }
  return true;
}

bool show_folder(const std::string& dir, const std::vector<const PictureSet*>& sets, bool all,
                 ThreadPool& workers, ShownSide& out, std::string& why) {
  out = ShownSide{};
  gallery::PictureFolder folder;
  if (gallery::list_picture_folder(dir, folder) != kOk) {
    why = dir + ": cannot be read";
    return false;
  }
  for (const std::string& f : folder.unreadable) out.unreadable.push_back(f + ": cannot be read");
  std::vector<const gallery::PlacedFile*> files;
  std::vector<const PictureSet*> set_of;
  for (const gallery::PlacedFile& f : folder.files) {
    const PictureSet* set = f.set.empty() ? nullptr : find_set_by_name(f.set.c_str());
    // A file of no set counts only with `all`; a file of a known set counts only when that set was
    // asked for, whatever `all` says.
    if (set == nullptr ? !all : std::find(sets.begin(), sets.end(), set) == sets.end()) continue;
    files.push_back(&f);
    set_of.push_back(set);
  }
  // One slot a file, sized before the workers start: each job writes only its own index, so no
  // lock is needed.
  std::vector<ShownPicture> shown(files.size());
  std::vector<std::string> trouble(files.size());
  workers.run(files.size(), [&](int, size_t i) {
    const gallery::PlacedFile& f = *files[i];
    const FoundFile found{f.path, io::joined(dir, f.path), set_of[i], inject::name_stem(f.name)};
    PictureFileLimits limits;
    // Four bytes a pixel at the largest size: 4 * 1024 * 1024 = 4194304 bytes.
    limits.decoded_bytes = 4 * uint64_t(kLargestSide) * kLargestSide;
    FileBytes bytes;
    PictureFile picture;
    std::string words;
    // Decoding is tried only once the bytes are read; whichever of the two fails, the file gets an
    // entry in `trouble` and its slot in `shown` stays unused.
    if (!read_found_bytes(found, most_picture_file_bytes(kLargestSide, kLargestSide), limits, bytes,
                          words) ||
        !read_picture_file(bytes.data.get(), bytes.size, limits, picture, words)) {
      trouble[i] = f.path + ": " + words;
      return;
    }
    shown[i] = {set_of[i],     found.stem,     f.path,
                picture.width, picture.height, shown_digest(picture)};
  });
  std::map<std::pair<const PictureSet*, std::string>, size_t> by_name;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!trouble[i].empty()) {
      out.unreadable.push_back(trouble[i]);
      continue;
    }
    // Files of no set share the null set in their key, so two of them with one name are compared
    // as well, even from different folders.
    const auto [it, fresh] = by_name.emplace(std::make_pair(shown[i].set, shown[i].name), 0);
    if (fresh) {
      it->second = out.pictures.size();
      out.pictures.push_back(std::move(shown[i]));
      continue;
    }
    const ShownPicture& first = out.pictures[it->second];
    // The digest covers the size too, so equal pictures in different formats pass silently and
    // only the first is listed.
    if (first.digest != shown[i].digest)
      out.unreadable.push_back(shown[i].path + ": stands for the picture of " + first.path +
                               " too, and shows other than it");
  }
  return true;
}

}  // namespace orvalis::cli
