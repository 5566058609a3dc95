// The gallery page. Everything it needs is inline: no style sheet, script,
// font or picture is fetched from anywhere but the pictures themselves, which
// are referenced by their paths relative to the page.
//
// Thumbnails carry their scaled width and height, so the layout is fixed
// before any picture arrives and loading="lazy" fetches only what comes near
// the screen. A group's thumbnails share one scale, so the frames of one
// sprite keep their sizes relative to each other. A click on one opens the
// viewer (gallery/viewer.h).
#include <algorithm>
#include <string>

#include "gallery/gallery.h"
#include "gallery/viewer.h"

namespace orvalis::gallery {

namespace {

constexpr const char* kStyle = R"(
:root{color-scheme:dark;--bg:#1d1f21;--fg:#d8d8d8;--dim:#8a8f94;--card:#2a2d30;--line:#3a3e42}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--fg);font:14px/1.4 system-ui,sans-serif}
header{position:sticky;top:0;z-index:2;background:var(--bg);border-bottom:1px solid var(--line);padding:8px 16px}
h1{font-size:18px;margin:0 12px 0 0;display:inline}
#total{color:var(--dim);margin-right:18px}
#sizer{color:var(--dim);white-space:nowrap}
#sizer input{vertical-align:middle;width:160px}
#filter{margin:6px 0;width:min(420px,100%);padding:5px 8px;font:inherit;color:inherit;background:var(--card);border:1px solid var(--line);border-radius:4px}
nav{display:flex;flex-wrap:wrap;column-gap:14px}
nav a{color:var(--fg);white-space:nowrap;text-decoration:none}
nav a:hover{text-decoration:underline}
.n{color:var(--dim);font-weight:normal}
main{padding:0 16px 40px}
section{scroll-margin-top:110px}
h2{font-size:17px;margin:22px 0 6px;border-bottom:1px solid var(--line);padding-bottom:4px}
h3{font-size:13px;margin:12px 0 4px;color:var(--fg)}
.groups{display:flex;flex-wrap:wrap;gap:4px 24px;align-items:flex-start}
.group{flex:1 0 auto;max-width:100%}
.grid{display:flex;flex-wrap:wrap;gap:6px;align-items:stretch}
.groups::after,.grid::after{content:"";flex:1000 0 0}
figure{flex:1 0 auto;margin:0;padding:4px;background:var(--card);border-radius:3px;text-align:center}
figure a{display:block;line-height:0}
img{image-rendering:crisp-edges;image-rendering:pixelated}
.t img{background:repeating-conic-gradient(#9a9a9a 0 25%,#6a6a6a 0 50%) 0 0/16px 16px}
figcaption{font-size:11px;line-height:1.3;margin-top:3px;color:var(--dim);width:min-content;min-width:100%}
figcaption b{color:var(--fg);font-weight:normal}
[hidden]{display:none!important}
.bad li{font-family:monospace}
)";

// Filter: every word typed must occur in the name (case-blind); counts show
// "shown / all" while a filter is on, and empty groups and sections hide.
// The size slider zooms every thumbnail again as the page is written
// (thumb_zoom): by whole factors, one zoom for a whole group.
constexpr const char* kScript = R"(
(function(){
var figs=Array.prototype.slice.call(document.querySelectorAll('figure'));
var items=figs.map(function(f){return{f:f,n:f.dataset.n,g:f.closest('.group'),s:f.closest('section')};});
var groups=Array.prototype.slice.call(document.querySelectorAll('.group'));
var sections=Array.prototype.slice.call(document.querySelectorAll('section.set'));
var box=document.getElementById('filter');
function num(n){return n.toLocaleString('en-US');}
function show(el,shown,all){var c=el.querySelector('.n');if(c)c.textContent=shown===all?num(all):num(shown)+' / '+num(all);}
function apply(){
  var words=box.value.toLowerCase().split(/\s+/).filter(Boolean);
  var shown=0;
  groups.forEach(function(g){g._n=0;});sections.forEach(function(s){s._n=0;});
  items.forEach(function(it){
    var ok=words.every(function(w){return it.n.indexOf(w)>=0;});
    it.f.hidden=!ok;
    if(ok){shown++;it.g._n++;it.s._n++;}
  });
  groups.forEach(function(g){g.hidden=g._n===0;show(g,g._n,+g.dataset.count);});
  sections.forEach(function(s){
    var all=+s.dataset.count;
    s.hidden=words.length>0&&s._n===0;show(s,s._n,all);
    var link=document.querySelector('nav a[href="#'+s.id+'"]');
    if(link){link.hidden=s.hidden;show(link,s._n,all);}
  });
  var t=document.getElementById('total');
  t.textContent=shown===items.length?num(items.length)+' pictures':num(shown)+' of '+num(items.length)+' pictures';
}
function zoomOf(w,h,box){var side=Math.max(w,h);return side<=box?{up:Math.floor(box/side),down:1}:{up:1,down:Math.ceil(side/box)};}
function zoomed(side,z){return z.down>1?Math.max(1,Math.floor((side+Math.floor(z.down/2))/z.down)):side*z.up;}
function resize(box){
  groups.forEach(function(g){
    var fs=Array.prototype.slice.call(g.querySelectorAll('figure'));
    var zs=fs.map(function(f){return zoomOf(+f.dataset.w,+f.dataset.h,box);});
    if(g.dataset.one){var least=zs.reduce(function(a,z){return z.up*a.down<a.up*z.down?z:a;});zs=zs.map(function(){return least;});}
    fs.forEach(function(f,i){var img=f.querySelector('img');img.width=zoomed(+f.dataset.w,zs[i]);img.height=zoomed(+f.dataset.h,zs[i]);});
  });
}
var size=document.getElementById('size');
size.addEventListener('input',function(){resize(+size.value);});
if(+size.value!==+size.defaultValue)resize(+size.value);
box.addEventListener('input',apply);
if(box.value)apply();
})();
)";

// Appends text in a form fit for both element content and quoted attributes, which is why both
// kinds of quote are replaced too. It reads the source once and appends elsewhere, so the
// ampersand of an entity just written is not escaped again: "a&<b" becomes "a&amp;&lt;b". Other
// bytes pass unchanged, which leaves UTF-8 sequences whole for the charset the page declares.
void put_escaped(std::string& out, const std::string& text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

// A relative path as a URL: every byte but the unreserved ones and '/'
// percent-encoded, so names with '#', '?', '%' or spaces still resolve.
void put_url(std::string& out, const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  for (const char ch : path) {
    // Where char is signed, a byte from 0x80 up would be negative and its shift would index before
    // the start of kHex. As unsigned, 0xE9 gives digits 14 and 9, so "%E9".
    const auto c = static_cast<unsigned char>(ch);
    // The slash stays so that folders remain separate path segments. Quotes, ampersands and angle
    // brackets all fall to the other branch, so the result can stand in an attribute without
    // put_escaped; a colon does too, so the start of a path cannot be taken for a URL scheme.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

// Works on its own copy, so the caller's name keeps its case for display. Only A to Z change,
// whatever the locale, and the bytes of multi-byte characters are left alone.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Writes one figure: a link to the file around its thumbnail, then the caption. The link works by
// itself when the script does not run; otherwise a plain click is caught and opens the viewer.
void put_picture(std::string& out, const GalleryPicture& p, Zoom zoom) {
  const std::string w = std::to_string(p.header.width), h = std::to_string(p.header.height);
  // Class t puts the checkerboard behind the thumbnail, and the script passes it on to the viewer
  // for the same picture.
  out += p.header.transparent ? "<figure class=\"t\"" : "<figure";
  // data-n is what the filter searches, and it must be lower case because the script lowers the
  // typed words before looking for them. data-name keeps the original spelling for the viewer's
  // title.
  out += " data-n=\"";
  put_escaped(out, lower(p.name));
  out += "\" data-name=\"";
  put_escaped(out, p.name);
  // These are the picture's own pixels, not the thumbnail's: both the slider and the viewer scale
  // from them. The link has to stay a direct child of the figure, since the script takes the
  // link's parent as the figure to open.
  out += "\" data-w=\"" + w + "\" data-h=\"" + h + "\"><a href=\"";
  put_url(out, p.path);
  out += "\"><img src=\"";
  put_url(out, p.path);
  // The script's zoomed() rounds to the nearest pixel when shrinking: 320 by 200 at one third
  // gives (320 + 1) / 3 = 107 and (200 + 1) / 3 = 67. The sizes written here should follow the
  // same rule, or thumbnails would shift when the slider comes back to its starting value.
  out += "\" width=\"" + std::to_string(zoomed(p.header.width, zoom)) + "\" height=\"" +
         std::to_string(zoomed(p.header.height, zoom)) +
         "\" loading=\"lazy\" decoding=\"async\" alt=\"\"></a><figcaption><b>";
  // A long name may break after each underscore, so that the caption is no
  // wider than a small thumbnail.
  std::string name;
  // Escaping comes first, as the break tags added below would otherwise be escaped as text. None
  // of the entities contains an underscore, so no tag can land inside one: "FIELD_01" becomes
  // "FIELD_<wbr>01".
  put_escaped(name, p.name);
  for (const char c : name) {
    out += c;
    if (c == '_') out += "<wbr>";
  }
  out += "</b><br>" + w + " &times; " + h + "</figcaption></figure>\n";
}

}  // namespace

std::string render_gallery(const Gallery& gallery, const std::string& heading) {
  std::string out;
  out.reserve(4096 + size_t(gallery.count()) * 320);
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  put_escaped(out, heading.empty() ? "Orvalis pictures" : "Orvalis pictures: " + heading);
  out += "</title>\n<style>";
  out += kStyle;
  out += kViewerStyle;
  out += "</style>\n</head>\n<body>\n<header>\n<h1>Orvalis pictures</h1> <span id=\"total\">";
  out += with_commas(uint64_t(gallery.count())) + " pictures</span>";
  out += "<label id=\"sizer\">Size <input id=\"size\" type=\"range\" min=\"" +
         std::to_string(kThumbBoxMin) + "\" max=\"" + std::to_string(kThumbBoxMax) +
         "\" step=\"16\" value=\"" + std::to_string(kThumbBox) + "\"></label>";
  out +=
      "<br>\n<input id=\"filter\" type=\"search\" aria-label=\"Filter by name\" "
      "placeholder=\"Filter by name, e.g. KV2006 or "
      "FIELD_01\" autocomplete=\"off\" spellcheck=\"false\">\n<nav>";
  for (const GallerySection& s : gallery.sections) {
    out += "<a href=\"#" + s.id + "\">";
    if (s.menu != 0) out += std::to_string(s.menu) + " ";
    put_escaped(out, s.title);
    out += " <span class=\"n\">" + with_commas(uint64_t(s.count())) + "</span></a>";
  }
  out += "</nav>\n</header>\n<main>\n";

  for (const GallerySection& s : gallery.sections) {
    out += "<section class=\"set\" id=\"" + s.id + "\" data-count=\"" + std::to_string(s.count()) +
           (s.background_zero ? "\" data-bg=\"1\">\n<h2>" : "\">\n<h2>");
    if (s.menu != 0) out += std::to_string(s.menu) + " &middot; ";
    put_escaped(out, s.title);
    out += " <span class=\"n\">" + with_commas(uint64_t(s.count())) +
           "</span></h2>\n<div class=\"groups\">\n";
    for (const GalleryGroup& g : s.groups) {
      // One zoom for a whole group, the smallest any of its pictures needs, so
      // the frames of one sprite keep their sizes; in a set without groups
      // every picture has its own.
      const bool one_zoom = !g.label.empty();
      out += "<div class=\"group\" data-count=\"" + std::to_string(g.pictures.size()) +
             (one_zoom ? "\" data-one=\"1\"" : "\"") + (g.frames ? " data-frames=\"1\">" : ">");
      if (!g.label.empty()) {
        out += "<h3>";
        put_escaped(out, g.label);
        out += " <span class=\"n\">" + with_commas(g.pictures.size()) + "</span></h3>";
      }
      out += "<div class=\"grid\">\n";
      Zoom group_zoom{kThumbBox, 1};
      for (const GalleryPicture& p : g.pictures)
        group_zoom = std::min(group_zoom, thumb_zoom(p.header.width, p.header.height));
      for (const GalleryPicture& p : g.pictures)
        put_picture(out, p, one_zoom ? group_zoom : thumb_zoom(p.header.width, p.header.height));
      out += "</div></div>\n";
    }
    out += "</div>\n</section>\n";
  }
  if (!gallery.unreadable.empty()) {
    out +=
        "<section class=\"bad\" id=\"unreadable\">\n<h2>Files that could not be read <span "
        "class=\"n\">" +
        std::to_string(gallery.unreadable.size()) + "</span></h2>\n<ul>\n";
    for (const std::string& path : gallery.unreadable) {
      out += "<li>";
      put_escaped(out, path);
      out += "</li>\n";
    }
    out += "</ul>\n</section>\n";
  }
  out += "</main>\n";
  put_viewer(out, gallery);
  out += "<script>";
  out += kScript;
  out += "</script>\n</body>\n</html>\n";
  return out;
}

}  // namespace orvalis::gallery
