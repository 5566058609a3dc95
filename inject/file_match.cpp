/*
 * Works out which pictures an edited file may stand for, pairing files and pictures by set and
 * stem. FileIndex groups the files up front and is then asked picture by picture; match_files goes
 * the other way, from each file into a finished catalogue, and returns one FileMatch per file in
 * the same order. A null set stands for one folder of all sets, where only the chosen sets count.
 */
#include "inject/file_match.h"

#include <algorithm>

namespace orvalis::inject {

// Cuts at the last dot: "A.B.PNG" gives "A.B", a name without a dot comes back whole, and ".PNG"
// gives an empty stem.
std::string name_stem(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

FileIndex::FileIndex(const std::vector<OfferedFile>& files,
                     const std::vector<const PictureSet*>& chosen)
    : chosen_(chosen.begin(), chosen.end()) {
  for (size_t i = 0; i < files.size(); ++i) files_[{files[i].set, files[i].stem}].push_back(i);
}

void FileIndex::candidates(const PictureSet& set, const std::string& name,
                           std::vector<size_t>& out) const {
  if (chosen_.count(&set) == 0) return;
  // Files from the set's own folder come first, then those of a folder of all sets, which are
  // indexed under null.
  for (const PictureSet* in : {&set, static_cast<const PictureSet*>(nullptr)}) {
    auto it = files_.find({in, name});
    if (it != files_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
  }
}

std::vector<FileMatch> match_files(const Catalogue& catalogue,
                                   const std::vector<OfferedFile>& files,
                                   const std::vector<const PictureSet*>& chosen) {
  std::map<std::pair<const PictureSet*, std::string>, size_t> by_name;
  std::map<std::string, std::vector<size_t>> by_stem;  // of the chosen sets
  std::map<const PictureSet*, const CataloguedSet*> catalogued;
  for (const CataloguedSet& s : catalogue.sets) catalogued[s.set] = &s;
  for (size_t i = 0; i < catalogue.pictures.size(); ++i) {
    const KnownPicture& k = catalogue.pictures[i];
    by_name.emplace(std::make_pair(k.set, k.name), i);
    if (std::find(chosen.begin(), chosen.end(), k.set) != chosen.end())
      by_stem[k.name].push_back(i);
  }
  std::vector<FileMatch> out;
  for (const OfferedFile& f : files) {
    FileMatch m;
    std::vector<size_t> pictures;
    if (f.set != nullptr) {
      auto it = by_name.find({f.set, f.stem});
      if (it != by_name.end()) pictures.push_back(it->second);
      // A set that failed to extract decides the outcome even when the picture was found by name.
      auto s = catalogued.find(f.set);
      if (s != catalogued.end() && s->second->result != kOk) {
        m.kind = FileMatch::kSetNotExtracted;
        m.set = s->second;
        out.push_back(m);
        continue;
      }
    } else if (auto it = by_stem.find(f.stem); it != by_stem.end()) {
      pictures = it->second;
    }
    if (pictures.size() == 1) {
      m.kind = FileMatch::kPicture;
      m.picture = pictures[0];
    } else if (pictures.size() > 1) {
      m.kind = FileMatch::kSeveralSets;
      m.picture = pictures[0];
      m.other = pictures[1];
    }
    out.push_back(m);
  }
  return out;
}

}  // namespace orvalis::inject
