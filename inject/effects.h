#pragma once
// What the changed pictures' bytes do to every other picture: the bytes one
// picture changes may be another's pixels (one sprite frame under several
// palette blocks, field icons of one group: that picture shows the edit
// too, and is named), another's palette, or what another is found by (a
// sprite bank's header or frame record, a marker, the directory): an edit
// that would change such a picture's look or structure is refused.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "extract/archive.h"
#include "inject/byte_users.h"
#include "inject/merge.h"

namespace orvalis::inject {

// One changed picture: the ranges whose bytes differ, its new and its
// source's flat stored bytes.
struct ChangedPicture {
  size_t picture;  // in Catalogue::pictures
  const std::vector<StoredRange>* differing;
  const std::vector<uint8_t>* stored;
  const std::vector<uint8_t>* source;
  const StoredLayout* layout;
};

struct Effects {
  // By changed picture: the pictures that show its pixels and change with them.
  std::vector<std::vector<size_t>> also;
  // Every picture other than the changed ones whose stored bytes change,
  // with the digest of what it will show (its look, when that stays).
  std::vector<std::pair<size_t, uint64_t>> touched;
  // By changed picture: "" or why it must be refused after all.
  std::vector<std::string> refusals;
};

// Works out the effects of the changes on the other pictures of the
// catalogue, reading their stored bytes from `source`. pal0: extract gives
// palette entry 0 as 01 01 01. name: how a picture is named.
Effects find_effects(const Catalogue& catalogue, const ByteUsers& users,
                     const std::vector<ChangedPicture>& changes, Archive& source, bool pal0,
                     const std::function<std::string(size_t)>& name);

}  // namespace orvalis::inject
