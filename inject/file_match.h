#pragma once
// Which picture each file of the pictures folder stands for: by the stem of
// its name ("FACE_012" of FACE_012.PNG), in the set of the folder it is in,
// or (a folder of all sets at once) in whichever chosen set has a picture of
// that name.
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "inject/catalogue.h"

namespace orvalis::inject {

// "FACE_000" of "FACE_000.PNG": the file's stem, as the extractors name
// the picture it stands for.
std::string name_stem(const std::string& name);

// A file offered as an edited picture.
struct OfferedFile {
  const PictureSet* set;  // the set folder it is in; null: one folder of all sets
  std::string stem;
};

// The files that may stand for each picture, asked as the pictures are
// decoded (so that each can be planned while its picture is at hand).
class FileIndex {
 public:
  FileIndex(const std::vector<OfferedFile>& files, const std::vector<const PictureSet*>& chosen);
  // The files (numbers in the list given) that may stand for picture `name`
  // ("FACE_000") of `set`; none for a set not chosen.
  void candidates(const PictureSet& set, const std::string& name, std::vector<size_t>& out) const;

 private:
  std::map<std::pair<const PictureSet*, std::string>, std::vector<size_t>> files_;
  std::set<const PictureSet*> chosen_;
};

struct FileMatch {
  enum Kind {
    kPicture,          // `picture` it is
    kNoPicture,        // extract writes no picture of that name
    kSetNotExtracted,  // its set cannot be extracted from the archive: `set` says why
    kSeveralSets,      // of one folder of all sets: `picture` and `other` have its name
  };
  Kind kind = kNoPicture;
  size_t picture = 0, other = 0;  // in Catalogue::pictures
  const CataloguedSet* set = nullptr;
};

std::vector<FileMatch> match_files(const Catalogue& catalogue,
                                   const std::vector<OfferedFile>& files,
                                   const std::vector<const PictureSet*>& chosen);

}  // namespace orvalis::inject
