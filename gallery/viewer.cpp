/*
 * Writes the viewer into the page as text: put_viewer appends the dialog's markup, a JSON block
 * built from the gallery, and the script that joins the two in the browser. The script holds no
 * picture list of its own; it pairs the figures under the page's main element with the JSON
 * entries by position, so both have to come out in one order. Opening a picture parses the block
 * if that has not been done yet, then refills the dialog from the figure's attributes and its
 * entry. The compact forms written here, such as palette indices, hex digits and null, are decoded
 * by the script's functions, so a change to one side needs the same change on the other.
 */
#include "gallery/viewer.h"

#include <map>
#include <vector>

namespace orvalis::gallery {

// The selectors name the ids and classes that kDialog and kScript write, so a rename has to be
// made in all three. Colours such as --line and --dim are custom properties the page's own rules
// have to set. The script places a flip-book frame with left and top, which works because the
// stage is positioned relative and its image absolute. A swatch stands at half opacity until the
// script adds class u for a used entry.
const char* const kViewerStyle = R"(
#view{position:fixed;inset:0;z-index:5;background:#121314;display:flex;flex-direction:column}
#view:focus{outline:none}
#view .bar{padding:8px 16px;display:flex;gap:8px;align-items:center;border-bottom:1px solid var(--line)}
#view-name{font-weight:600}
#view-size{flex:1;color:var(--dim)}
#view button,#view .bar a{font:inherit;color:var(--fg);background:var(--card);border:1px solid var(--line);border-radius:4px;padding:2px 9px;cursor:pointer;text-decoration:none}
#view-zoom{min-width:3.2em;text-align:center}
#view .body{flex:1;display:flex;min-height:0}
#view .stage{flex:1;overflow:auto;display:flex;min-width:0}
#view-img{margin:auto}
#view-info{flex:0 0 auto;width:680px;max-width:55%;overflow:auto;padding:4px 16px 16px;border-left:1px solid var(--line)}
#view-info h4{font-size:13px;margin:12px 0 5px}
#view-info .n{font-weight:normal}
#view-where{margin:0;display:grid;grid-template-columns:auto 1fr;gap:2px 12px;font-variant-numeric:tabular-nums}
#view-where dt{color:var(--dim)}
#view-where dd{margin:0;font-family:monospace}
.note{color:var(--dim);margin:0}
#swatches{display:grid;grid-template-columns:repeat(16,minmax(0,1fr));gap:3px}
.sw{font:10px/1.25 monospace;text-align:center;color:var(--dim);padding:2px 1px 1px;border:1px solid transparent;border-radius:3px;opacity:.5}
.sw i{display:block;height:20px;border-radius:2px;margin-bottom:1px;box-shadow:inset 0 0 0 1px rgba(255,255,255,.12)}
.sw code{display:block;font-size:9px;overflow:hidden}
.sw.u{opacity:1;color:var(--fg);border-color:#cfd3d6;font-weight:bold}
.sw.bg i{outline:2px dashed #e8b84a;outline-offset:-2px}
.sw.bg::after{content:"bg";display:block;color:#e8b84a;font-size:9px}
.key{font-size:11px;color:var(--dim);margin:6px 0 0}
.key .sw{display:inline-block;width:18px;padding:1px;vertical-align:-2px;opacity:1}
.key .sw i{height:9px;margin:0;background:#59616a}
.key .sw::after{content:none}
.links{max-height:9.5em;overflow:auto;display:flex;flex-wrap:wrap;gap:2px 10px;font-size:12px}
.links a{color:#8cc4ff}
#flip-stage{position:relative;margin:4px 0;background:#0b0c0d}
#flip-stage img{position:absolute;cursor:pointer}
.t #flip-stage{background:repeating-conic-gradient(#9a9a9a 0 25%,#6a6a6a 0 50%) 0 0/16px 16px}
#view-flip .controls{display:flex;flex-wrap:wrap;gap:8px;align-items:center}
#flip-speed{width:120px;vertical-align:middle}
#flip-at{color:var(--dim);font-variant-numeric:tabular-nums}
@media (max-width:1100px){#swatches{grid-template-columns:repeat(8,minmax(0,1fr))}}
@media (max-width:760px){#view .body{flex-direction:column}#view-info{width:auto;max-width:none;max-height:50%;border-left:0;border-top:1px solid var(--line)}}
)";

namespace {

// Indexed by a value from 0 to 15, so callers split a byte into its high and low four bits first.
// The script reads the palette and used digits back with parseInt in base 16.
constexpr char kHex[] = "0123456789ABCDEF";

// The dialog. Its parts are filled by the script at each picture.
constexpr const char* kDialog =
    "<div id=\"view\" role=\"dialog\" aria-label=\"Picture viewer\" tabindex=\"-1\" hidden>"
    "<div class=\"bar\"><span id=\"view-name\"></span><span id=\"view-size\"></span>"
    "<button id=\"view-prev\" title=\"Previous picture (left arrow)\">&larr;</button>"
    "<button id=\"view-next\" title=\"Next picture (right arrow)\">&rarr;</button>"
    "<button id=\"zoom-out\" title=\"Zoom out (-)\">&minus;</button><span id=\"view-zoom\"></span>"
    "<button id=\"zoom-in\" title=\"Zoom in (+)\">+</button>"
    "<button id=\"zoom-fit\" title=\"Largest whole zoom that fits (0)\">fit</button>"
    "<a id=\"view-open\" href=\"#\">file</a>"
    "<button id=\"view-close\" title=\"Close (Escape)\">Close</button></div>\n"
    "<div class=\"body\"><div class=\"stage\"><img id=\"view-img\" alt=\"\"></div>\n"
    "<div id=\"view-info\">"
    "<section id=\"view-flip\" hidden><h4 id=\"flip-head\"></h4><div id=\"flip-stage\">"
    "<img id=\"flip-img\" alt=\"\" title=\"Open this frame\"></div><div class=\"controls\">"
    "<button id=\"flip-play\" aria-pressed=\"false\" title=\"Pause or play (space)\">Pause</button>"
    "<button id=\"flip-prev\" title=\"Previous frame\">&lsaquo;</button>"
    "<button id=\"flip-next\" title=\"Next frame\">&rsaquo;</button>"
    "<label>Speed <input id=\"flip-speed\" type=\"range\" min=\"1\" max=\"30\" value=\"8\"></label>"
    "<span id=\"flip-fps\">8 frames a second</span><span id=\"flip-at\"></span></div></section>\n"
    "<h4>In DATA.0</h4><dl id=\"view-where\"></dl>\n"
    "<section id=\"view-shared\"><div id=\"same-palette-part\"><h4>Same palette "
    "<span class=\"n\" id=\"same-palette-n\"></span></h4>"
    "<div class=\"links\" id=\"same-palette\"></div></div>"
    "<h4>Same pixels <span class=\"n\" id=\"same-pixels-n\"></span></h4>"
    "<div class=\"links\" id=\"same-pixels\"></div></section>\n"
    "<h4 id=\"palette-head\"></h4><div id=\"swatches\"></div>"
    "<p class=\"key\" id=\"palette-key\"><span class=\"sw u\"><i></i></span> used by the picture "
    "&nbsp; <span class=\"sw\"><i></i></span> not used &nbsp; <span class=\"sw bg\"><i></i></span>"
    " the background (entry 0)</p>"
    "</div></div></div>\n";

// What the viewer does. Offsets that count from DATA.0's start are shown in
// hex, as a hex editor shows them, and in decimal. The zoom is a whole
// factor, at first the largest that fits. The flip-book fetches every frame
// of its bank when it opens, so that playing does not wait on the files; the
// frames stand on one baseline, centred, as the bank holds no anchor.
constexpr const char* kScript = R"(
(function(){
var $=function(id){return document.getElementById(id);};
var figs=Array.prototype.slice.call(document.querySelectorAll('main figure'));
var view=$('view'),img=$('view-img'),stage=view.querySelector('.stage');
var kMaxZoom=32,kFlipBox=192;
var data=null,byPixels=null,byPalette=null;
function num(n){return n.toLocaleString('en-US');}
function hex(n){var s=n.toString(16).toUpperCase();while(s.length<8)s='0'+s;return s;}
function src(f){return f.querySelector('a').getAttribute('href');}
function note(m,k,i){var l=m.get(k);if(!l)m.set(k,l=[]);l.push(i);}
function load(){
  if(data)return;
  data=JSON.parse($('view-data').textContent);
  byPixels=new Map();byPalette=new Map();
  data.pictures.forEach(function(p,i){
    var w=p[2];if(!w)return;
    if(w[0]!==null)note(byPixels,w[0],i);
    if(w[1]!==null)note(byPalette,w[1],i);
  });
}
var current=-1,zoom=1;
function setZoom(z){
  var f=figs[current];
  zoom=Math.max(1,Math.min(kMaxZoom,z));
  img.width=+f.dataset.w*zoom;img.height=+f.dataset.h*zoom;
  $('view-zoom').textContent=zoom+'\u00d7';
}
function fitZoom(){
  var f=figs[current],r=stage.getBoundingClientRect();
  return Math.floor(Math.min((r.width-16)/+f.dataset.w,(r.height-16)/+f.dataset.h));
}
function at(v){return '0x'+hex(v)+' <span class="n">'+num(v)+'</span>';}
function showWhere(p){
  var w=p[2],el=$('view-where');
  $('view-shared').hidden=!w;
  if(!w){el.innerHTML='<dd class="note">not known: extract with --gallery, or keep extract\u2019s --manifest file beside the pictures</dd>';return;}
  el.innerHTML='<dt>pixels</dt><dd>'+(w[0]===null?'not known':at(w[0]))+'</dd><dt>palette</dt><dd>'+
    (w[1]===null?(p[0]<0?'none':'not known'):at(w[1]))+'</dd>';
}
function showPalette(f,p){
  var sw=$('swatches'),head=$('palette-head');
  $('palette-key').hidden=p[0]<0;
  if(p[0]<0){
    sw.innerHTML='';sw.dataset.entries=0;
    head.textContent=p[3]?'Palette not read: '+p[3]:'No palette: the pixels hold their colours';
    return;
  }
  var pal=data.palettes[p[0]],n=pal.length/8,bg=!!f.closest('section').dataset.bg,used=0,html='';
  for(var i=0;i<n;i++){
    var rgb=pal.substr(8*i,6),a=parseInt(pal.substr(8*i+6,2),16);
    var u=(parseInt(p[1].charAt(i>>2),16)>>(i&3))&1,back=i===0&&(bg||a===0);
    var fill=a===255?'#'+rgb:'linear-gradient(#'+rgb+hex(a).substr(6)+',#'+rgb+hex(a).substr(6)+'),repeating-conic-gradient(#9a9a9a 0 25%,#6a6a6a 0 50%) 0 0/8px 8px';
    used+=u;
    html+='<span class="sw'+(u?' u':'')+(back?' bg':'')+'" data-i="'+i+'" title="entry '+i+': #'+rgb+
      (a===255?'':', alpha '+a)+(u?', used':', not used')+(back?', the background':'')+
      '"><i style="background:'+fill+'"></i>'+i+'<code>'+rgb+'</code></span>';
  }
  sw.innerHTML=html;sw.dataset.entries=n;
  head.innerHTML='Palette <span class="n">'+num(n)+' entries, '+num(used)+' used'+
    (bg?', entry 0 the background':'')+'</span>';
}
function showLinks(id,list,i){
  var box=$(id),others=(list||[]).filter(function(j){return j!==i;});
  box.textContent='';
  $(id+'-n').textContent=others.length===0?'none':num(others.length)+(others.length===1?' other picture':' other pictures');
  others.forEach(function(j){
    var a=document.createElement('a');
    a.href=src(figs[j]);a.dataset.i=j;a.textContent=figs[j].dataset.name;
    box.appendChild(a);
  });
}
function showShared(i,p){
  var w=p[2];
  $('same-palette-part').hidden=p[0]<0&&!(w&&w[1]!==null);
  showLinks('same-palette',w&&w[1]!==null?byPalette.get(w[1]):null,i);
  showLinks('same-pixels',w&&w[0]!==null?byPixels.get(w[0]):null,i);
}
var flip={g:null,frames:[],at:0,timer:0,z:1,mw:0,mh:0,keep:[],
  playing:!(window.matchMedia&&matchMedia('(prefers-reduced-motion: reduce)').matches)};
var fimg=$('flip-img'),fstage=$('flip-stage'),fplay=$('flip-play'),fspeed=$('flip-speed');
function flipFrame(){
  var x=flip.frames[flip.at],w=+x.dataset.w,h=+x.dataset.h;
  fimg.src=src(x);fimg.width=w*flip.z;fimg.height=h*flip.z;
  fimg.style.left=Math.floor((flip.mw-w)/2)*flip.z+'px';
  fimg.style.top=(flip.mh-h)*flip.z+'px';
  fimg.dataset.at=flip.at;
  $('flip-at').textContent=(flip.at+1)+' / '+flip.frames.length+' \u00b7 '+x.dataset.name;
}
function flipStep(d){var n=flip.frames.length;flip.at=(flip.at+d+n)%n;flipFrame();}
function flipStop(){clearInterval(flip.timer);flip.timer=0;}
function flipPlay(){
  flipStop();flip.playing=true;
  flip.timer=setInterval(function(){flipStep(1);},1000/+fspeed.value);
  fplay.textContent='Pause';fplay.setAttribute('aria-pressed','false');
}
function flipPause(){flipStop();flip.playing=false;fplay.textContent='Play';fplay.setAttribute('aria-pressed','true');}
function showFlip(f){
  var g=f.closest('.group');
  if(!g||!g.dataset.frames){flipStop();flip.g=null;flip.keep=[];$('view-flip').hidden=true;return;}
  $('view-flip').hidden=false;
  if(flip.g!==g){
    flip.g=g;flip.frames=Array.prototype.slice.call(g.querySelectorAll('figure'));
    flip.mw=0;flip.mh=0;
    flip.frames.forEach(function(x){flip.mw=Math.max(flip.mw,+x.dataset.w);flip.mh=Math.max(flip.mh,+x.dataset.h);});
    flip.z=Math.max(1,Math.floor(kFlipBox/Math.max(flip.mw,flip.mh)));
    fstage.style.width=flip.mw*flip.z+'px';fstage.style.height=flip.mh*flip.z+'px';
    flip.keep=flip.frames.map(function(x){var im=new Image();im.src=src(x);return im;});
    var h=g.querySelector('h3');
    $('flip-head').innerHTML='Frames of '+(h?h.firstChild.textContent.trim():'its bank')+
      ' <span class="n">'+num(flip.frames.length)+'</span>';
  }
  flip.at=Math.max(0,flip.frames.indexOf(f));
  flipFrame();
  if(flip.playing)flipPlay();
}
function open(i){
  load();
  var f=figs[i],p=data.pictures[i];
  current=i;
  img.src=src(f);$('view-open').href=src(f);
  view.classList.toggle('t',f.classList.contains('t'));
  $('view-name').textContent=f.dataset.name;
  $('view-size').textContent=f.dataset.w+' \u00d7 '+f.dataset.h;
  view.hidden=false;
  setZoom(fitZoom());
  showWhere(p);showPalette(f,p);showShared(i,p);showFlip(f);
  if(!view.contains(document.activeElement))view.focus();
}
function close(){
  var f=figs[current];
  view.hidden=true;img.removeAttribute('src');flipStop();current=-1;
  if(f){f.scrollIntoView({block:'nearest'});f.querySelector('a').focus({preventScroll:true});}
}
function step(d){
  for(var i=current+d;i>=0&&i<figs.length;i+=d)if(!figs[i].hidden){open(i);return;}
}
document.querySelector('main').addEventListener('click',function(e){
  var a=e.target.closest('figure a');
  if(!a||e.ctrlKey||e.metaKey||e.shiftKey||e.button!==0)return;
  e.preventDefault();open(figs.indexOf(a.parentNode));
});
var buttons={'view-close':close,'view-prev':function(){step(-1);},'view-next':function(){step(1);},
  'zoom-in':function(){setZoom(zoom+1);},'zoom-out':function(){setZoom(zoom-1);},
  'zoom-fit':function(){setZoom(fitZoom());},
  'flip-play':function(){if(flip.playing)flipPause();else flipPlay();},
  'flip-prev':function(){flipPause();flipStep(-1);},'flip-next':function(){flipPause();flipStep(1);},
  'flip-img':function(){open(figs.indexOf(flip.frames[flip.at]));}};
view.addEventListener('click',function(e){
  var link=e.target.closest('a[data-i]');
  if(link){
    if(e.ctrlKey||e.metaKey||e.shiftKey||e.button!==0)return;
    e.preventDefault();open(+link.dataset.i);return;
  }
  var id=e.target.closest('[id]');id=id&&id.id;
  if(buttons[id])buttons[id]();
  else if(e.target===stage)close();
});
fspeed.addEventListener('input',function(){
  $('flip-fps').textContent=fspeed.value+(+fspeed.value===1?' frame a second':' frames a second');
  if(flip.playing&&flip.g&&!view.hidden)flipPlay();
});
document.addEventListener('keydown',function(e){
  if(view.hidden||e.altKey||e.ctrlKey||e.metaKey)return;
  var tag=e.target.tagName;
  if(e.key==='Escape')close();
  else if(tag==='INPUT')return;
  else if(e.key==='ArrowRight')step(1);
  else if(e.key==='ArrowLeft')step(-1);
  else if(e.key==='+'||e.key==='=')setZoom(zoom+1);
  else if(e.key==='-')setZoom(zoom-1);
  else if(e.key==='0')setZoom(fitZoom());
  else if(e.key===' '&&flip.g&&tag!=='BUTTON'){if(flip.playing)flipPause();else flipPlay();}
  else return;
  e.preventDefault();
});
})();
)";

// JavaScript numbers hold integers exactly below 2^53; an offset past that
// (only a hostile manifest can give one) is shown as not known.
constexpr uint64_t kExactInScript = uint64_t(1) << 53;

// Both outcomes are bare JSON tokens, so the caller adds no quotes. In the script a null offset is
// shown as not known, or as no palette for a picture without one, and load() leaves it out of the
// maps behind the same-pixels and same-palette links; otherwise pictures with unknown offsets
// would be listed as sharing their data.
void put_offset(std::string& out, uint64_t at) {
  // This size test is the only way a single offset becomes null, as put_data looks at one known
  // flag for the pair. 9007199254740991 is written as a number, 9007199254740992 already as null.
  out += at < kExactInScript ? std::to_string(at) : "null";
}

// A JSON string that is safe inside a <script> element: '<' escaped, so
// that no "</script" can end it.
void put_json_string(std::string& out, const std::string& text) {
  // The quotes belong to this function, so the caller adds only the commas and brackets around the
  // string.
  out += '"';
  for (const char ch : text) {
    // Plain char may be signed. Without the cast a byte of 0x80 or more could be negative, pass
    // the test for control characters below and index kHex out of range.
    const auto c = static_cast<unsigned char>(ch);
    // These two would end the string or start an escape, so a backslash goes before them: a"b is
    // written as a\"b.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == '<' || c == 0x7F) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      // Bytes from 0x80 up pass through unchanged, which keeps the sequences of UTF-8 text whole.
      out += char(c);
    }
  }
  out += '"';
}

// High digit first, two digits a byte, with no separator. A palette entry of 255, 128, 0, 255
// becomes FF8000FF, and the script finds entry i at character 8 * i, six digits of colour followed
// by two of alpha.
void put_hex_bytes(std::string& out, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
}

// Entries 4i to 4i + 3 as hex digit i, entry 4i + k in its bit k.
void put_used(std::string& out, const std::vector<bool>& used) {
  // The digit count is the entry count divided by 4, rounded up: 256 entries give 64 digits, 2
  // entries give one, and an empty list gives none.
  for (size_t i = 0; i < used.size(); i += 4) {
    unsigned digit = 0;
    // The second bound stops a last group of fewer than four entries, leaving its missing bits 0.
    // With entries 0, 2 and 5 used out of 8, the digits are 5 (bits 0 and 2) and 2 (bit 1). The
    // script tests entry 5 by taking digit 5 >> 2 = 1 and shifting it right by 5 & 3 = 1.
    for (size_t k = 0; k < 4 && i + k < used.size(); ++k) digit |= used[i + k] ? 1u << k : 0u;
    out += kHex[digit];
  }
}

// The data block:
//   {"palettes": ["RRGGBBAA...", ...],  each palette once, 8 hex digits an entry
//    "pictures": [[palette, used, where, fault], ...]}  one per picture, page order
// palette: the index into palettes, -1 for none; used: put_used's digits;
// where: null when no record names the file, else [pixels, palette], the
// offsets in DATA.0 (null where not known or no palette); fault: why an
// indexed picture's colours were not read, or null.
void put_data(std::string& out, const Gallery& gallery) {
  // Keyed by the palette's bytes, with its index in the output as the value. Equal palettes at
  // different offsets therefore share one copy here, while the viewer's same-palette links go by
  // offset and still keep them apart.
  std::map<std::vector<uint8_t>, size_t> palettes;
  // Points at the map's own keys, in order of index. Map nodes stay where they are when others are
  // inserted, so the pointers hold as long as the map does; a container that moves its elements
  // would break them.
  std::vector<const std::vector<uint8_t>*> in_order;
  // Collected apart from out because the palettes are written first, yet their list is complete
  // only after the last picture has been seen.
  std::string pictures;
  // Each picture must add exactly one entry, even with no palette or with a fault. The script
  // takes data.pictures[i] for figure i, so one left out would give all later figures the wrong
  // data.
  for (const GallerySection& s : gallery.sections)
    for (const GalleryGroup& g : s.groups)
      for (const GalleryPicture& p : g.pictures) {
        // The string is empty only before the first picture, which is what decides on the comma.
        pictures += pictures.empty() ? "\n[" : ",\n[";
        const PictureColours& c = p.colours;
        // Covers both a picture of direct colours and one whose pixels could not be read. The
        // script tells them apart by the fault at the end of the entry.
        if (c.palette.empty()) {
          pictures += "-1,\"\"";
        } else {
          // The size is taken before the insertion, so a new palette gets the next free index. For
          // one already present emplace inserts nothing and returns the existing element: palettes
          // A, B, A give 0, 1, 0.
          const auto at = palettes.emplace(c.palette, palettes.size()).first;
          // The list and the map grow together, so only a palette just inserted has an index equal
          // to the list's length. After A and B the length is 2, and a second A with index 0 adds
          // nothing.
          if (at->second == in_order.size()) in_order.push_back(&at->first);
          pictures += std::to_string(at->second) + ",\"";
          put_used(pictures, c.used);
          pictures += '"';
        }
        // A null in place of the pair makes the script hide the whole section of shared pictures
        // and show a note on how to get the offsets. A pair with a null inside keeps the section
        // and marks just that offset.
        if (!p.offsets.known) {
          pictures += ",null,";
        } else {
          pictures += ",[";
          put_offset(pictures, p.offsets.pixels);
          pictures += ',';
          put_offset(pictures, p.offsets.palette);
          pictures += "],";
        }
        // The script tests this field for truth and shows it as the reason the palette was not
        // read, so an absent fault is a bare null. Fault text is free text and needs the escaping;
        // the rest of the block is made of digits, hex strings, nulls and punctuation.
        if (c.fault.empty())
          pictures += "null";
        else
          put_json_string(pictures, c.fault);
        pictures += ']';
      }
  // A script element of this type is not run by the browser. It only holds text, which load()
  // finds by the id and parses.
  out += "<script type=\"application/json\" id=\"view-data\">{\"palettes\":[";
  // Written in index order, so a palette's position in the array is the number its pictures were
  // given above.
  for (size_t i = 0; i < in_order.size(); ++i) {
    out += i == 0 ? "\n\"" : ",\n\"";
    put_hex_bytes(out, in_order[i]->data(), in_order[i]->size());
    out += '"';
  }
  out += "],\n\"pictures\":[";
  out += pictures;
  out += "]}</script>\n";
}

}  // namespace

// The order matters: the script runs as soon as the browser reaches it and looks up the dialog's
// elements and the page's figures at once. The dialog has to stand before it, and so does the main
// element with its figures.
void put_viewer(std::string& out, const Gallery& gallery) {
  out += kDialog;
  put_data(out, gallery);
  out += "<script>";
  // Goes out with no escaping, so the script's text must never contain the closing tag of a script
  // element, not even within a string or a comment.
  out += kScript;
  out += "</script>\n";
}

}  // namespace orvalis::gallery
