#pragma once
// Patches in the VCDIFF format (RFC 3284), which xdelta3 and the patchers
// built on it apply: a target that is its source with some stretches
// replaced, as NEW is SOURCE with the edited pictures' bytes, is written as
// copies of the source and the replaced bytes, window by window. Nothing is
// searched for: the caller says what is replaced.
//
// The stream (varint: 7 bits a byte, most significant first, the high bit
// set on every byte but the last):
//   header  D6 C3 C4 00; Hdr_Indicator 04: an application header follows
//           (no secondary compressor, the default code table); varint
//           length and the application header's bytes
//   window  Win_Indicator: 01 (VCD_SOURCE: it copies from the source), 04
//           (the Adler-32 of its target follows the section lengths: the
//           check xdelta3 makes of every window it decodes); with VCD_SOURCE
//           the varint length and position of the source segment; varint
//           length of the rest of the window; varint length of the target
//           window; Delta_Indicator 00 (no section compressed); varint
//           lengths of the data, instruction and address sections; the
//           Adler-32, 4 bytes big-endian; the three sections.
// A window's source segment is the stretch of the source at the window's own
// place, so that a copy's address is where it lies in the window. ADD and
// COPY go by the default code table (below), COPY addresses through the
// address cache of 4 near slots and 3 same blocks; the cache starts empty
// in every window.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvalis::inject {

// New bytes for [offset, offset + length) of the target; every other byte is
// the source's at the same place.
struct Replacement {
  uint64_t offset;
  const uint8_t* bytes;
  uint64_t length;
};

// xdelta3 writes windows of 8 MiB, and its decoder takes none over 16 MiB.
constexpr uint32_t kVcdiffWindowBytes = uint32_t(1) << 23;

// [start, start + length) of the target.
struct VcdiffWindow {
  uint64_t start;
  uint32_t length;
};

// The windows a target of `size` bytes is cut into, in order, each
// `window_bytes` long but the last (none for an empty target).
std::vector<VcdiffWindow> vcdiff_windows(uint64_t size, uint32_t window_bytes = kVcdiffWindowBytes);

// Appends the header, with its application header (xdelta3 reads one of the
// form "NEW//SOURCE/" as file names and compressors: a '/' in it had better
// be meant).
void vcdiff_header(const std::string& application_header, std::vector<uint8_t>& out);

// Window `w` encoded: the replacements (in rising order, none overlapping
// another) as ADD of their bytes where they lie in it, COPY from the source
// between them. `adler`: the Adler-32 of the window's target bytes. In three
// parts, for one gathered write: the data section is the replacements' own
// bytes, never copied.
struct EncodedWindow {
  std::vector<uint8_t> head;  // from Win_Indicator to the Adler-32
  struct Bytes {
    const uint8_t* at;
    size_t size;
  };
  std::vector<Bytes> data;    // the data section, in pieces
  std::vector<uint8_t> tail;  // the instruction and address sections
};
void encode_window(const VcdiffWindow& w, const Replacement* replacements, size_t count,
                   uint32_t adler, EncodedWindow& out);
// The same appended to `out` whole.
void vcdiff_window(const VcdiffWindow& w, const Replacement* replacements, size_t count,
                   uint32_t adler, std::vector<uint8_t>& out);

// Appends n as a varint.
void put_varint(uint64_t n, std::vector<uint8_t>& out);

// The default code table: what each instruction code stands for, one or two
// instructions with their sizes (0: the size follows the code) and modes.
enum class VcdiffType : uint8_t { kNoop, kAdd, kRun, kCopy };
struct VcdiffCode {
  VcdiffType type1;
  uint8_t size1, mode1;
  VcdiffType type2;
  uint8_t size2, mode2;
};
const std::array<VcdiffCode, 256>& vcdiff_codes();

// The address cache both ends keep: near[4], the last four addresses copied
// from in turn, and same[3 * 256], each address at address % 768.
class AddressCache {
 public:
  static constexpr uint32_t kNear = 4, kSame = 3;
  static constexpr uint8_t kSelf = 0, kHere = 1;  // modes; then near, then same

  struct Encoded {
    uint8_t mode;
    uint32_t value;  // a varint, or one byte in a same mode
  };
  // The mode that says `address` in the fewest bytes from `here` (the
  // source segment's length plus the place of the COPY in the window), and
  // the address taken into the cache.
  Encoded encode(uint32_t address, uint32_t here);

 private:
  uint32_t near_[kNear] = {};
  uint32_t next_ = 0;
  uint32_t same_[kSame * 256] = {};
};

}  // namespace orvalis::inject
