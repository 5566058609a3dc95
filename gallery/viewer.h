#pragma once
// The gallery page's viewer: a click on a thumbnail opens the picture large,
// with its palette and the entries it uses, where its bytes lie in DATA.0,
// the pictures made from the same palette or pixels and, for a sprite
// frame, its bank's frames played as a flip-book.
//
// A page opened from disk cannot read its pictures' bytes (Chromium refuses
// fetch() of file: URLs and taints a canvas drawn from them), so everything
// the viewer shows beyond the picture is written into the page: one JSON
// block, parsed at the first click, so that it costs the first screen
// nothing.
#include <string>

#include "gallery/gallery.h"

namespace orvalis::gallery {

// The viewer's style rules, for the page's <style>.
extern const char* const kViewerStyle;

// The viewer's dialog, its data and its script, for the end of the page's
// body. The data holds one entry per picture in the order the page shows
// them, which is the order of gallery's sections, groups and pictures.
void put_viewer(std::string& out, const Gallery& gallery);

}  // namespace orvalis::gallery
