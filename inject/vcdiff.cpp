#include "inject/vcdiff.h"

#include <algorithm>

namespace orvalis::inject {

namespace {

constexpr uint8_t kMagic[4] = {0xD6, 0xC3, 0xC4, 0x00};
constexpr uint8_t kAppHeader = 0x04;                           // Hdr_Indicator
constexpr uint8_t kSourceWindow = 0x01, kAdlerFollows = 0x04;  // Win_Indicator

// The default code table as the format lays it out, a row a run of codes:
// each instruction's type, its sizes (a size 0 first where `size0`) and its
// modes; within a row the mode that varies goes slowest, then the first
// size, then the second.
struct CodeRow {
  VcdiffType type1;
  bool size0;
  uint8_t size1_first, size1_last, mode1_first, mode1_last;
  VcdiffType type2;
  uint8_t size2_first, size2_last, mode2_first, mode2_last;
};
using T = VcdiffType;
constexpr CodeRow kCodeRows[] = {
    // first instruction                 second instruction
    {T::kRun, false, 0, 0, 0, 0, T::kNoop, 0, 0, 0, 0},   // 0
    {T::kAdd, true, 1, 17, 0, 0, T::kNoop, 0, 0, 0, 0},   // 1-18
    {T::kCopy, true, 4, 18, 0, 8, T::kNoop, 0, 0, 0, 0},  // 19-162: 16 a mode
    {T::kAdd, false, 1, 4, 0, 0, T::kCopy, 4, 6, 0, 5},   // 163-234: 12 a mode
    {T::kAdd, false, 1, 4, 0, 0, T::kCopy, 4, 4, 6, 8},   // 235-246: 4 a mode
    {T::kCopy, false, 4, 4, 0, 8, T::kAdd, 1, 1, 0, 0},   // 247-255
};

constexpr std::array<VcdiffCode, 256> make_codes() {
  std::array<VcdiffCode, 256> codes{};
  size_t n = 0;
  for (const CodeRow& r : kCodeRows) {
    const bool second_mode = r.mode2_last != r.mode2_first;
    const uint8_t modes_first = second_mode ? r.mode2_first : r.mode1_first;
    const uint8_t modes_last = second_mode ? r.mode2_last : r.mode1_last;
    for (uint32_t m = modes_first; m <= modes_last; ++m) {
      const uint8_t mode1 = second_mode ? r.mode1_first : uint8_t(m);
      const uint8_t mode2 = second_mode ? uint8_t(m) : r.mode2_first;
      if (r.size0) codes[n++] = {r.type1, 0, mode1, r.type2, 0, mode2};
      for (uint32_t s1 = r.size1_first; s1 <= r.size1_last; ++s1)
        for (uint32_t s2 = r.size2_first; s2 <= r.size2_last; ++s2)
          codes[n++] = {r.type1, uint8_t(s1), mode1, r.type2, uint8_t(s2), mode2};
    }
  }
  return codes;
}

constexpr std::array<VcdiffCode, 256> kCodes = make_codes();

constexpr bool is(const VcdiffCode& c, T t1, int s1, int m1, T t2, int s2, int m2) {
  return c.type1 == t1 && c.size1 == s1 && c.mode1 == m1 && c.type2 == t2 && c.size2 == s2 &&
         c.mode2 == m2;
}
// The first and last code of each run, as the format numbers them.
static_assert(is(kCodes[0], T::kRun, 0, 0, T::kNoop, 0, 0));
static_assert(is(kCodes[1], T::kAdd, 0, 0, T::kNoop, 0, 0));
static_assert(is(kCodes[18], T::kAdd, 17, 0, T::kNoop, 0, 0));
static_assert(is(kCodes[19], T::kCopy, 0, 0, T::kNoop, 0, 0));
static_assert(is(kCodes[34], T::kCopy, 18, 0, T::kNoop, 0, 0));
static_assert(is(kCodes[147], T::kCopy, 0, 8, T::kNoop, 0, 0));
static_assert(is(kCodes[162], T::kCopy, 18, 8, T::kNoop, 0, 0));
static_assert(is(kCodes[163], T::kAdd, 1, 0, T::kCopy, 4, 0));
static_assert(is(kCodes[174], T::kAdd, 4, 0, T::kCopy, 6, 0));
static_assert(is(kCodes[234], T::kAdd, 4, 0, T::kCopy, 6, 5));
static_assert(is(kCodes[235], T::kAdd, 1, 0, T::kCopy, 4, 6));
static_assert(is(kCodes[246], T::kAdd, 4, 0, T::kCopy, 4, 8));
static_assert(is(kCodes[247], T::kCopy, 4, 0, T::kAdd, 1, 0));
static_assert(is(kCodes[255], T::kCopy, 4, 8, T::kAdd, 1, 0));

constexpr uint32_t kModes = 2 + AddressCache::kNear + AddressCache::kSame;

// Codes by what they say, for the encoder: single instructions by size (0
// for one whose size follows), and the pairs. 0 where no code says it
// (code 0 is a RUN, which the encoder never writes).
struct CodeIndex {
  uint8_t add[18] = {};                 // by size, 0 to 17
  uint8_t copy[kModes][19] = {};        // by mode and size, 0 to 18
  uint8_t add_copy[5][7][kModes] = {};  // ADD size 1-4, COPY size 4-6, its mode
  uint8_t copy_add[kModes] = {};        // COPY size 4 of the mode, then ADD size 1
};

constexpr CodeIndex make_index() {
  CodeIndex x{};
  for (uint32_t i = 1; i < 256; ++i) {
    const VcdiffCode& c = kCodes[i];
    const uint8_t code = uint8_t(i);
    if (c.type2 == T::kNoop) {
      if (c.type1 == T::kAdd) x.add[c.size1] = code;
      if (c.type1 == T::kCopy) x.copy[c.mode1][c.size1] = code;
    } else if (c.type1 == T::kAdd) {
      x.add_copy[c.size1][c.size2][c.mode2] = code;
    } else {
      x.copy_add[c.mode1] = code;
    }
  }
  return x;
}

constexpr CodeIndex kIndex = make_index();
static_assert(kIndex.copy_add[8] == 255 && kIndex.add_copy[1][4][0] == 163);

// One instruction of a window (an ADD's bytes are in the data section already).
struct Instruction {
  bool copy;
  uint32_t size;
  AddressCache::Encoded address;  // COPY
};

void put_address(const AddressCache::Encoded& a, std::vector<uint8_t>& out) {
  if (a.mode >= 2 + AddressCache::kNear)
    out.push_back(uint8_t(a.value));
  else
    put_varint(a.value, out);
}

// The instruction codes, sizes and addresses of the window's instructions, a
// pair under one code where the table has one for it.
void put_instructions(const std::vector<Instruction>& list, std::vector<uint8_t>& codes,
                      std::vector<uint8_t>& addresses) {
  for (size_t i = 0; i < list.size(); ++i) {
    const Instruction& a = list[i];
    const Instruction* b = i + 1 < list.size() ? &list[i + 1] : nullptr;
    uint8_t pair = 0;
    if (b != nullptr && !a.copy && b->copy && a.size <= 4 && b->size >= 4 && b->size <= 6)
      pair = kIndex.add_copy[a.size][b->size][b->address.mode];
    if (b != nullptr && a.copy && !b->copy && a.size == 4 && b->size == 1)
      pair = kIndex.copy_add[a.address.mode];
    if (pair != 0) {
      codes.push_back(pair);
      put_address((a.copy ? a : *b).address, addresses);
      ++i;
      continue;
    }
    const uint8_t sized = a.copy ? (a.size <= 18 ? kIndex.copy[a.address.mode][a.size] : 0)
                                 : (a.size <= 17 ? kIndex.add[a.size] : 0);
    codes.push_back(sized != 0 ? sized : a.copy ? kIndex.copy[a.address.mode][0] : kIndex.add[0]);
    if (sized == 0) put_varint(a.size, codes);
    if (a.copy) put_address(a.address, addresses);
  }
}

size_t varint_bytes(uint64_t n) {
  size_t k = 1;
  while (n >>= 7) ++k;
  return k;
}

}  // namespace

const std::array<VcdiffCode, 256>& vcdiff_codes() {
  return kCodes;
}

AddressCache::Encoded AddressCache::encode(uint32_t address, uint32_t here) {
  Encoded best{kSelf, address};
  if (here >= address && here - address < best.value) best = {kHere, here - address};
  for (uint32_t i = 0; i < kNear; ++i)
    if (address >= near_[i] && address - near_[i] < best.value)
      best = {uint8_t(2 + i), address - near_[i]};
  // One byte, whatever the others would take.
  const uint32_t slot = address % (kSame * 256);
  if (same_[slot] == address) best = {uint8_t(2 + kNear + slot / 256), slot % 256};
  near_[next_] = address;
  next_ = (next_ + 1) % kNear;
  same_[slot] = address;
  return best;
}

void put_varint(uint64_t n, std::vector<uint8_t>& out) {
  uint8_t bytes[10];
  size_t k = 0;
  bytes[k++] = uint8_t(n & 0x7F);
  while (n >>= 7) bytes[k++] = uint8_t(0x80 | (n & 0x7F));
  while (k > 0) out.push_back(bytes[--k]);
}

std::vector<VcdiffWindow> vcdiff_windows(uint64_t size, uint32_t window_bytes) {
  std::vector<VcdiffWindow> windows;
  if (window_bytes == 0) return windows;
  for (uint64_t at = 0; at < size; at += window_bytes)
    windows.push_back({at, uint32_t(std::min<uint64_t>(window_bytes, size - at))});
  return windows;
}

void vcdiff_header(const std::string& application_header, std::vector<uint8_t>& out) {
  out.insert(out.end(), kMagic, kMagic + 4);
  out.push_back(kAppHeader);
  put_varint(application_header.size(), out);
  out.insert(out.end(), application_header.begin(), application_header.end());
}

void encode_window(const VcdiffWindow& w, const Replacement* replacements, size_t count,
                   uint32_t adler, EncodedWindow& out) {
  out.head.clear();
  out.data.clear();
  out.tail.clear();
  const uint64_t end = w.start + w.length;
  // The window as instructions: copies of the source between the
  // replacements' bytes, one ADD for replacements that touch.
  std::vector<Instruction> list;
  bool copies = false;
  uint64_t at = w.start, data_bytes = 0;
  for (size_t i = 0; i < count; ++i) {
    const Replacement& r = replacements[i];
    if (r.offset >= end) break;
    const uint64_t from = std::max(r.offset, w.start), to = std::min(r.offset + r.length, end);
    if (from >= to) continue;
    if (from > at) {
      list.push_back({true, uint32_t(from - at), {}});
      copies = true;
    }
    if (from == at && !list.empty() && !list.back().copy)
      list.back().size += uint32_t(to - from);
    else
      list.push_back({false, uint32_t(to - from), {}});
    out.data.push_back({r.bytes + (from - r.offset), size_t(to - from)});
    data_bytes += to - from;
    at = to;
  }
  if (end > at) {
    list.push_back({true, uint32_t(end - at), {}});
    copies = true;
  }
  // A copy's address is its place in the window; `here` counts the source
  // segment first.
  const uint32_t segment = copies ? w.length : 0;
  AddressCache cache;
  uint32_t place = 0;
  for (Instruction& i : list) {
    if (i.copy) i.address = cache.encode(place, segment + place);
    place += i.size;
  }
  std::vector<uint8_t> addresses;
  put_instructions(list, out.tail, addresses);
  const size_t codes = out.tail.size();
  out.tail.insert(out.tail.end(), addresses.begin(), addresses.end());

  std::vector<uint8_t>& h = out.head;
  h.push_back(uint8_t((copies ? kSourceWindow : 0) | kAdlerFollows));
  if (copies) {
    put_varint(w.length, h);
    put_varint(w.start, h);
  }
  const uint64_t rest = varint_bytes(w.length) + 1 + varint_bytes(data_bytes) +
                        varint_bytes(codes) + varint_bytes(addresses.size()) + 4 + data_bytes +
                        out.tail.size();
  put_varint(rest, h);
  put_varint(w.length, h);
  h.push_back(0);  // Delta_Indicator
  put_varint(data_bytes, h);
  put_varint(codes, h);
  put_varint(addresses.size(), h);
  for (int shift = 24; shift >= 0; shift -= 8) h.push_back(uint8_t(adler >> shift));
}

void vcdiff_window(const VcdiffWindow& w, const Replacement* replacements, size_t count,
                   uint32_t adler, std::vector<uint8_t>& out) {
  EncodedWindow e;
  encode_window(w, replacements, count, adler, e);
  out.insert(out.end(), e.head.begin(), e.head.end());
  for (const EncodedWindow::Bytes& b : e.data) out.insert(out.end(), b.at, b.at + b.size);
  out.insert(out.end(), e.tail.begin(), e.tail.end());
}

}  // namespace orvalis::inject
