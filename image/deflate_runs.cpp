#include "image/deflate_runs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "image/adler32.h"

namespace orvalis {

namespace {

constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};  // deflate, 32 KiB window, no dictionary
constexpr size_t kStoredMax = 65535;
// Literal/length codes: 0 to 255 the bytes, 256 end-of-block, 257 to 285
// the lengths of matches.
constexpr int kLiteralCodes = 286;
constexpr int kEndOfBlock = 256;
// Runs are matches at distance 1, distance code 0; the code sent holds one
// more, so that two codes of 1 bit make a whole code.
constexpr int kDistanceCodes = 2;
constexpr int kMaxBits = 15;
constexpr int kMaxLengthBits = 7;
constexpr size_t kShortestRun = 3, kLongestRun = 258;
// The order in which the lengths of the code-length code are sent.
constexpr uint8_t kLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
// Extra bits of the code-length symbols 16 (repeat the last 3 to 6 times),
// 17 (3 to 10 zeros) and 18 (11 to 138 zeros).
constexpr uint8_t kRepeatExtra[3] = {2, 3, 7};

// The code of each match length, its extra bits and the first length it
// stands for: codes 257 to 264 one length each (3 to 10), then four codes
// each of 2, 4, 8, 16 and 32 lengths (1 to 5 extra bits), and 258 alone.
struct LengthCode {
  uint16_t code;
  uint8_t extra;
  uint16_t first;
};
constexpr std::array<LengthCode, kLongestRun + 1> length_codes() {
  std::array<LengthCode, kLongestRun + 1> table{};
  size_t length = kShortestRun;
  for (int c = 0; c < 28; ++c) {
    const uint8_t extra = uint8_t(c < 8 ? 0 : (c - 4) / 4);
    const size_t first = length;
    for (size_t k = 0; k < (size_t(1) << extra) && length < kLongestRun; ++k, ++length)
      table[length] = {uint16_t(257 + c), extra, uint16_t(first)};
  }
  table[kLongestRun] = {285, 0, uint16_t(kLongestRun)};
  return table;
}
constexpr std::array<LengthCode, kLongestRun + 1> kLengthCodes = length_codes();
static_assert(kLengthCodes[257].code == 284 && kLengthCodes[227].first == 227 &&
                  kLengthCodes[11].extra == 1 && kLengthCodes[130].code == 280,
              "length codes as deflate numbers them");

// Lengths of an optimal code no longer than max_bits for the m weights
// sorted from the lightest, by package-merge: at each of max_bits levels the
// list of the leaves is merged with the pairs of the level above's list; of
// the last, the lightest 2m - 2 items are taken, each pair taken takes its two
// items from the level above, and a leaf's length is the number of levels
// where it is taken. The leaves taken at a level are always the lightest.
void package_merge(const uint64_t* sorted, int m, int max_bits, int* length) {
  constexpr int kMost = 2 * kLiteralCodes;
  uint64_t weight[kMaxBits][kMost];
  bool pair[kMaxBits][kMost];
  int size[kMaxBits];
  for (int i = 0; i < m; ++i) {
    weight[0][i] = sorted[i];
    pair[0][i] = false;
  }
  size[0] = m;
  for (int l = 1; l < max_bits; ++l) {
    int leaf = 0, joined = 0, k = 0;
    const int pairs = size[l - 1] / 2;
    while (leaf < m || joined < pairs) {
      const uint64_t joined_weight =
          joined < pairs ? weight[l - 1][2 * joined] + weight[l - 1][2 * joined + 1] : 0;
      if (joined == pairs || (leaf < m && sorted[leaf] <= joined_weight)) {
        weight[l][k] = sorted[leaf++];
        pair[l][k++] = false;
      } else {
        weight[l][k] = joined_weight;
        pair[l][k++] = true;
        ++joined;
      }
    }
    size[l] = k;
  }
  std::fill(length, length + m, 0);
  int taken = 2 * m - 2;
  for (int l = max_bits - 1; l >= 0; --l) {
    int leaves = 0, pairs = 0;
    for (int i = 0; i < taken; ++i) (pair[l][i] ? pairs : leaves)++;
    for (int i = 0; i < leaves; ++i) ++length[i];
    taken = 2 * pairs;
  }
}

// Sorts the keys (weight << 9 | symbol, in the order of the symbols) by
// weight, a byte of it at a time, keeping the order of equal weights: the
// order of the keys as numbers, in a few passes over some 300 keys where a
// sort by comparisons takes thousands of unforeseeable branches.
void sort_by_weight(uint64_t* keys, int count) {
  uint64_t heaviest = 0;
  for (int i = 0; i < count; ++i) heaviest = std::max(heaviest, keys[i] >> 9);
  uint64_t spare[kLiteralCodes];
  uint64_t *from = keys, *to = spare;
  for (int shift = 9; shift < 64 && (heaviest >> (shift - 9)) != 0; shift += 8) {
    uint32_t start[257] = {};
    for (int i = 0; i < count; ++i) ++start[(from[i] >> shift & 255) + 1];
    for (int d = 0; d < 256; ++d) start[d + 1] += start[d];
    for (int i = 0; i < count; ++i) to[start[from[i] >> shift & 255]++] = from[i];
    std::swap(from, to);
  }
  if (from != keys) std::copy(from, from + count, keys);
}

// Code lengths of the m (at least 2) leaves of these weights, sorted from the
// lightest, in place (Moffat and Katajainen): the tree is built as by the
// two-queue method (the two lightest of the leaves and the joined nodes, a
// leaf first of equal weights), each joined node keeping the index of its
// parent where its weight was; then the joined nodes' depths; then the
// leaves', taken level by level. The joined nodes are taken in the order
// they are made, so a node made later is no deeper, and so is a later leaf:
// the leaves' depths fall as their weights grow, as the lengths here do.
void leaf_depths(uint64_t* a, int m) {
  a[0] += a[1];
  int root = 0, leaf = 2;
  for (int next = 1; next < m - 1; ++next) {
    if (leaf >= m || a[root] < a[leaf]) {
      a[next] = a[root];
      a[root++] = uint64_t(next);
    } else {
      a[next] = a[leaf++];
    }
    if (leaf >= m || (root < next && a[root] < a[leaf])) {
      a[next] += a[root];
      a[root++] = uint64_t(next);
    } else {
      a[next] += a[leaf++];
    }
  }
  a[m - 2] = 0;
  for (int next = m - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
  int available = 1, used = 0, depth = 0, next = m - 1;
  root = m - 2;
  while (available > 0) {
    for (; root >= 0 && a[root] == uint64_t(depth); --root) ++used;
    for (; available > used; --available) a[next--] = uint64_t(depth);
    available = 2 * used;
    ++depth;
    used = 0;
  }
}

// Bit lengths of an optimal Huffman code for n (at most kLiteralCodes)
// symbols of these weights (0: unused), none longer than max_bits. A lone
// symbol gets a partner, so that the code is whole, as inflaters want. When
// the tree is deeper than max_bits, the lengths come from package_merge
// instead.
void huffman_lengths(const uint64_t* weights, int n, int max_bits, uint8_t* lengths) {
  constexpr int kMost = kLiteralCodes;
  // Weight and symbol in one number, so that sorting orders numbers.
  uint64_t keys[kMost];
  int count = 0;
  for (int i = 0; i < n; ++i)
    if (weights[i] != 0) keys[count++] = weights[i] << 9 | uint64_t(i);
  for (int i = 0; i < n && count < 2; ++i)
    if (weights[i] == 0) keys[count++] = uint64_t(1) << 9 | uint64_t(i);
  sort_by_weight(keys, count);
  // Zeroed: some compilers do not see that there are two symbols at least.
  uint64_t weight[kMost], depth[kMost] = {};
  for (int i = 0; i < count; ++i) depth[i] = weight[i] = keys[i] >> 9;
  leaf_depths(depth, count);
  std::fill(lengths, lengths + n, uint8_t(0));
  if (depth[0] > uint64_t(max_bits)) {
    int limited[kMost];
    package_merge(weight, count, max_bits, limited);
    for (int i = 0; i < count; ++i) depth[i] = uint64_t(limited[i]);
  }
  for (int i = 0; i < count; ++i) lengths[keys[i] & 511] = uint8_t(depth[i]);
}

// The low 16 bits of x in the other order.
constexpr uint16_t reversed16(uint32_t x) {
  x = (x & 0x5555) << 1 | (x >> 1 & 0x5555);
  x = (x & 0x3333) << 2 | (x >> 2 & 0x3333);
  x = (x & 0x0F0F) << 4 | (x >> 4 & 0x0F0F);
  return uint16_t(x << 8 | (x >> 8 & 0xFF));
}

// Canonical codes for the lengths, bit-reversed: deflate sends a code's
// first bit first, and the bits here go out from the lowest.
constexpr void canonical_codes(const uint8_t* lengths, int n, uint16_t* codes) {
  uint16_t count[kMaxBits + 1] = {}, next[kMaxBits + 2] = {};
  // Most lengths are 0 (unused), and not counted.
  for (int i = 0; i < n; ++i)
    if (lengths[i] != 0) ++count[lengths[i]];
  for (int bits = 1; bits <= kMaxBits; ++bits)
    next[bits + 1] = uint16_t((next[bits] + count[bits]) << 1);
  for (int i = 0; i < n; ++i) {
    const int bits = lengths[i];
    codes[i] = bits == 0 ? 0 : uint16_t(reversed16(next[bits]++) >> (16 - bits));
  }
}
static_assert(reversed16(0x8001) == 0x8001 && reversed16(0x0003) == 0xC000 &&
                  reversed16(0x1234) == 0x2C48,
              "reversed16 reverses");

class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : at_(out) {}
  // At most 56 bits between flushes.
  void put(uint64_t value, int bits) {
    pending_ |= value << count_;
    count_ += bits;
  }
  // Sends the whole bytes pending. Eight bytes are stored whatever the
  // count, which is quicker than as many as are whole.
  void flush() {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(at_, &pending_, 8);
#else
    for (int i = 0; i < 8; ++i) at_[i] = uint8_t(pending_ >> (8 * i));
#endif
    const int bytes = count_ >> 3;
    at_ += bytes;
    pending_ >>= 8 * bytes;
    count_ &= 7;
  }
  uint8_t* finish() {
    flush();
    return at_ + (count_ + 7) / 8;
  }

 private:
  uint8_t* at_;
  uint64_t pending_ = 0;
  int count_ = 0;
};

void put_adler(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (24 - 8 * i));
}

// A stretch of the data: `literals` bytes sent as themselves, then a run of
// `run` bytes (0: none, at the end of the data). In one number, made in a
// register: two fields stored apart and read back as one wait for both.
using Stretch = uint64_t;
constexpr Stretch stretch(size_t literals, size_t run) {
  return uint64_t(run) << 32 | literals;
}
constexpr size_t literals_of(Stretch s) {
  return size_t(uint32_t(s));
}
constexpr size_t run_of(Stretch s) {
  return size_t(s >> 32);
}

// Where from `at` on the next run starts: the first i with in[i - 1] equal
// to in[i], in[i + 1] and in[i + 2]; n when there is none. at is above 0.
size_t next_run(const uint8_t* in, size_t at, size_t n, bool sse2) {
  size_t i = at;
#ifdef __SSE2__
  // Sixteen neighbours compared at once; a run starts where three bits in a
  // row are set, which shows for the first 14 of them.
  for (; sse2 && i + 16 <= n; i += 14) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i - 1));
    const unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)));
    const unsigned starts = same & same >> 1 & same >> 2 & 0x3FFF;
    if (starts != 0) return i + size_t(__builtin_ctz(starts));
  }
#else
  (void)sse2;
#endif
  for (; i + 3 <= n; ++i)
    if (in[i] == in[i - 1] && in[i + 1] == in[i - 1] && in[i + 2] == in[i - 1]) return i;
  return n;
}

// How many of the bytes from in, at most `most`, equal value.
size_t run_length(const uint8_t* in, uint8_t value, size_t most, bool sse2) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i v = _mm_set1_epi8(char(value));
  // 64 bytes a test while they all match: most runs here are long.
  for (; sse2 && i + 64 <= most; i += 64) {
    const __m128i* at = reinterpret_cast<const __m128i*>(in + i);
    const __m128i all = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(at), v),
                                                    _mm_cmpeq_epi8(_mm_loadu_si128(at + 1), v)),
                                      _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(at + 2), v),
                                                    _mm_cmpeq_epi8(_mm_loadu_si128(at + 3), v)));
    if (_mm_movemask_epi8(all) != 0xFFFF) break;
  }
  for (; sse2 && i + 16 <= most; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const unsigned same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(here, v)));
    if (same != 0xFFFF) return i + size_t(__builtin_ctz(~same));
  }
#else
  (void)sse2;
#endif
  while (i < most && in[i] == value) ++i;
  return i;
}

// Adds the counts of the bytes to four tables, so that a run of one value
// does not wait on its own count.
void count_bytes(const uint8_t* in, size_t n, uint32_t (&c)[4][256]) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++c[0][in[i]];
    ++c[1][in[i + 1]];
    ++c[2][in[i + 2]];
    ++c[3][in[i + 3]];
  }
  for (; i < n; ++i) ++c[0][in[i]];
}

// The data cut into stretches, and how often each literal/length code
// occurs; `extra_bits`: the length codes' extra bits, all told.
struct Parse {
  std::vector<Stretch> stretches;
  uint64_t counts[kLiteralCodes] = {};
  uint64_t runs = 0;
  uint64_t extra_bits = 0;
};

// Each run as long as it lasts, up to the longest a match can be: what a
// greedy search for matches at distance 1 finds.
void parse(const uint8_t* in, size_t n, bool sse2, Parse& p) {
  uint32_t bytes[4][256] = {};
  size_t from = 0;
  size_t at = std::min<size_t>(n, 1);
  while (at < n) {
    const size_t start = next_run(in, at, n, sse2);
    if (start == n) break;
    const size_t run =
        run_length(in + start, in[start - 1], std::min(kLongestRun, n - start), sse2);
    count_bytes(in + from, start - from, bytes);
    p.stretches.push_back(stretch(start - from, run));
    const LengthCode& c = kLengthCodes[run];
    ++p.counts[c.code];
    p.extra_bits += c.extra;
    ++p.runs;
    from = at = start + run;
  }
  count_bytes(in + from, n - from, bytes);
  p.stretches.push_back(stretch(n - from, 0));
  for (int b = 0; b < 256; ++b)
    p.counts[b] = uint64_t(bytes[0][b]) + bytes[1][b] + bytes[2][b] + bytes[3][b];
  p.counts[kEndOfBlock] = 1;
}

// The code lengths as sent, run-length coded: symbols 0 to 15 a length, 16
// to 18 repeats, each with the value of its extra bits.
struct LengthSymbols {
  uint8_t symbol[kLiteralCodes + kDistanceCodes];
  uint8_t extra[kLiteralCodes + kDistanceCodes];
  int count = 0;
  void add(int s, int e) {
    symbol[count] = uint8_t(s);
    extra[count++] = uint8_t(e);
  }
};

void run_length_code(const uint8_t* lengths, int n, LengthSymbols& out) {
  for (int i = 0; i < n;) {
    const uint8_t l = lengths[i];
    int same = 1;
    while (i + same < n && lengths[i + same] == l) ++same;
    i += same;
    if (l == 0) {
      for (; same >= 11; same -= std::min(same, 138)) out.add(18, std::min(same, 138) - 11);
      if (same >= 3) {
        out.add(17, same - 3);
        same = 0;
      }
    } else {
      out.add(l, 0);
      --same;
      for (; same >= 3; same -= std::min(same, 6)) out.add(16, std::min(same, 6) - 3);
    }
    for (; same > 0; --same) out.add(l, 0);
  }
}

// A block's codes: the literal/length and distance code lengths and codes.
struct Codes {
  uint8_t lengths[kLiteralCodes];
  uint16_t codes[kLiteralCodes];
  uint8_t distance_length;  // of distance code 0, all zero bits
};

// Codes built for the data, and what the block's head sends of them.
struct DynamicBlock {
  Codes codes;
  int literal_codes;  // sent: 257 to 286, the unused ones at the end left out
  LengthSymbols symbols;
  uint8_t length_lengths[19];
  uint16_t length_codes[19];
  int length_codes_sent;  // 4 to 19, in kLengthOrder
  uint64_t head_bits;
};

// The lengths of the codes built for the data, and what the block's head
// sends of them: all its size needs. The codes themselves come after, from
// dynamic_codes, and only for a block that is written.
void dynamic_lengths(const Parse& p, DynamicBlock& b) {
  huffman_lengths(p.counts, kLiteralCodes, kMaxBits, b.codes.lengths);
  b.codes.distance_length = 1;
  b.literal_codes = kLiteralCodes;
  while (b.literal_codes > 257 && b.codes.lengths[b.literal_codes - 1] == 0) --b.literal_codes;
  run_length_code(b.codes.lengths, b.literal_codes, b.symbols);
  const uint8_t distance_lengths[kDistanceCodes] = {1, 1};
  run_length_code(distance_lengths, kDistanceCodes, b.symbols);
  uint64_t counts[19] = {};
  for (int i = 0; i < b.symbols.count; ++i) ++counts[b.symbols.symbol[i]];
  huffman_lengths(counts, 19, kMaxLengthBits, b.length_lengths);
  b.length_codes_sent = 19;
  while (b.length_codes_sent > 4 && b.length_lengths[kLengthOrder[b.length_codes_sent - 1]] == 0)
    --b.length_codes_sent;
  b.head_bits = 5 + 5 + 4 + 3 * uint64_t(b.length_codes_sent);
  for (int s = 0; s < 19; ++s)
    b.head_bits += counts[s] * (b.length_lengths[s] + (s >= 16 ? kRepeatExtra[s - 16] : 0));
}

void dynamic_codes(DynamicBlock& b) {
  canonical_codes(b.codes.lengths, kLiteralCodes, b.codes.codes);
  canonical_codes(b.length_lengths, 19, b.length_codes);
}

// Deflate's fixed codes: literals 0 to 143 8 bits, 144 to 255 9 bits,
// codes 256 to 279 7 bits, 280 to 287 8 bits (the last two never used, but
// counted in the code); distances 5 bits.
constexpr Codes fixed_codes() {
  constexpr int kFixedCodes = 288;
  uint8_t lengths[kFixedCodes] = {};
  uint16_t codes[kFixedCodes] = {};
  for (int i = 0; i < kFixedCodes; ++i)
    lengths[i] = uint8_t(i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8);
  canonical_codes(lengths, kFixedCodes, codes);
  Codes c{};
  for (int i = 0; i < kLiteralCodes; ++i) {
    c.lengths[i] = lengths[i];
    c.codes[i] = codes[i];
  }
  c.distance_length = 5;
  return c;
}
constexpr Codes kFixedCodes = fixed_codes();

// Bits of the literals, runs and end-of-block under these codes.
uint64_t data_bits(const Parse& p, const Codes& c) {
  uint64_t bits = p.extra_bits + p.runs * c.distance_length;
  for (int i = 0; i < kLiteralCodes; ++i) bits += p.counts[i] * c.lengths[i];
  return bits;
}

// c log2 c of the counts below 256, which most counts of a small picture
// are: a table, worked out once.
struct CountLogs {
  double of[256];
  CountLogs() {
    for (int c = 0; c < 256; ++c) of[c] = c == 0 ? 0 : c * std::log2(double(c));
  }
};

double count_log(uint64_t c) {
  static const CountLogs table;
  return c < 256 ? table.of[c] : double(c) * std::log2(double(c));
}

// The fewest bits any code can give the literals, runs and end-of-block:
// their entropy (S log2 S less the sum of c log2 c, S the sum of the counts
// c), and the extra bits. It only rules out codes that cannot beat stored
// blocks, and its rounding is far below a bit, whatever the order of the
// sums: it rules out the same.
uint64_t entropy_bits(const Parse& p) {
  uint64_t symbols = 0;
  double sums[4] = {};
  for (int i = 0; i < kLiteralCodes; ++i) {
    symbols += p.counts[i];
    sums[i & 3] += count_log(p.counts[i]);
  }
  const double bits = count_log(symbols) - (sums[0] + sums[1]) - (sums[2] + sums[3]);
  return uint64_t(std::max(0.0, bits)) + p.extra_bits;
}

void put_data(const uint8_t* in, const Parse& p, const Codes& c, BitWriter& out) {
  // The writer in a local, which the stores through its pointer cannot
  // change: its fields stay in registers.
  BitWriter bits = out;
  // Each byte's code and its length in one number: one load a literal.
  uint32_t literal[256];
  int longest = 0;
  for (int b = 0; b < 256; ++b) {
    literal[b] = c.codes[b] | uint32_t(c.lengths[b]) << 16;
    longest = std::max<int>(longest, c.lengths[b]);
  }
  // Four codes fit between flushes when none is longer than 14 bits, else three.
  const bool four = longest <= 14;
  for (const Stretch s : p.stretches) {
    const size_t literals = literals_of(s), run = run_of(s);
    const uint8_t* at = in;
    const uint8_t* const end = in + literals;
    if (four) {
      for (; end - at >= 4; at += 4) {
        const uint32_t w = literal[at[0]], x = literal[at[1]], y = literal[at[2]],
                       z = literal[at[3]];
        const int wl = int(w >> 16), xl = int(x >> 16), yl = int(y >> 16);
        bits.put((w & 0xFFFF) | (x & 0xFFFF) << wl | uint64_t(y & 0xFFFF) << (wl + xl) |
                     uint64_t(z & 0xFFFF) << (wl + xl + yl),
                 wl + xl + yl + int(z >> 16));
        bits.flush();
      }
    }
    for (; end - at >= 3; at += 3) {
      const uint32_t w = literal[at[0]], x = literal[at[1]], y = literal[at[2]];
      const int wl = int(w >> 16), xl = int(x >> 16);
      bits.put((w & 0xFFFF) | (x & 0xFFFF) << wl | uint64_t(y & 0xFFFF) << (wl + xl),
               wl + xl + int(y >> 16));
      bits.flush();
    }
    for (; at < end; ++at) bits.put(literal[*at] & 0xFFFF, int(literal[*at] >> 16));
    bits.flush();
    in = end + run;
    if (run == 0) continue;
    // Length code, its extra bits and distance code 0: 35 bits at most.
    const LengthCode& l = kLengthCodes[run];
    const int length_bits = c.lengths[l.code];
    bits.put(c.codes[l.code] | uint64_t(run - l.first) << length_bits,
             length_bits + l.extra + c.distance_length);
    bits.flush();
  }
  bits.put(c.codes[kEndOfBlock], c.lengths[kEndOfBlock]);
  out = bits;
}

}  // namespace

size_t stored_stream_bytes(size_t n) {
  const size_t blocks = n == 0 ? 1 : (n + kStoredMax - 1) / kStoredMax;
  return sizeof kZlibHeader + 5 * blocks + n + 4;
}

size_t write_stored_stream(const uint8_t* in, size_t n, uint8_t* out, Isa most) {
  uint8_t* at = out;
  std::memcpy(at, kZlibHeader, sizeof kZlibHeader);
  at += sizeof kZlibHeader;
  size_t done = 0;
  do {
    const size_t length = std::min(n - done, kStoredMax);
    at[0] = done + length == n ? 1 : 0;  // final block?, type 0
    at[1] = uint8_t(length);
    at[2] = uint8_t(length >> 8);
    at[3] = uint8_t(~length);
    at[4] = uint8_t(~length >> 8);
    if (length != 0) std::memcpy(at + 5, in + done, length);  // in may be null when n is 0
    at += 5 + length;
    done += length;
  } while (done < n);
  put_adler(at, adler32_of(in, n, most));
  return size_t(at + 4 - out);
}

namespace {

// The runs of the data, in p; false when memory runs out.
bool parsed(const uint8_t* in, size_t n, Isa most, Parse& p) {
  try {
    p.stretches.reserve(64);
    parse(in, n, isa_taken(most, Isa::kSse2), p);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

constexpr size_t kFrame = sizeof kZlibHeader + 4;  // the header and the Adler-32

}  // namespace

RunsStreamSizes runs_stream_sizes(const uint8_t* in, size_t n, Isa most) {
  Parse p;
  if (!parsed(in, n, most, p)) return {0, 0, 0};
  DynamicBlock dynamic;
  dynamic_lengths(p, dynamic);
  const uint64_t fixed_bits = 3 + data_bits(p, kFixedCodes);
  const uint64_t own_bits = 3 + dynamic.head_bits + data_bits(p, dynamic.codes);
  return {stored_stream_bytes(n), kFrame + size_t((fixed_bits + 7) / 8),
          kFrame + size_t((own_bits + 7) / 8)};
}

size_t write_runs_stream(const uint8_t* in, size_t n, uint8_t* out, Isa most) {
  Parse p;
  if (!parsed(in, n, most, p)) return 0;
  const size_t frame = kFrame;
  const size_t stored = stored_stream_bytes(n);
  const uint64_t fixed_bits = 3 + data_bits(p, kFixedCodes);
  // Where no code can beat stored blocks, none is built. The fixed code is a
  // code: where it beats them, the entropy, which is no more, would too.
  if (frame + (fixed_bits + 7) / 8 >= stored && frame + entropy_bits(p) / 8 >= stored)
    return write_stored_stream(in, n, out, most);
  DynamicBlock dynamic;
  dynamic_lengths(p, dynamic);
  const uint64_t dynamic_bits = 3 + dynamic.head_bits + data_bits(p, dynamic.codes);
  if (frame + (std::min(dynamic_bits, fixed_bits) + 7) / 8 >= stored)
    return write_stored_stream(in, n, out, most);

  std::memcpy(out, kZlibHeader, sizeof kZlibHeader);
  BitWriter bits(out + sizeof kZlibHeader);
  if (fixed_bits <= dynamic_bits) {
    bits.put(1 | 1 << 1, 3);  // final block, type 1
    put_data(in, p, kFixedCodes, bits);
  } else {
    DynamicBlock& b = dynamic;
    dynamic_codes(b);
    bits.put(1 | 2 << 1, 3);  // final block, type 2
    bits.put(uint64_t(b.literal_codes - 257), 5);
    bits.put(kDistanceCodes - 1, 5);
    bits.put(uint64_t(b.length_codes_sent - 4), 4);
    bits.flush();
    for (int i = 0; i < b.length_codes_sent; ++i) {
      bits.put(b.length_lengths[kLengthOrder[i]], 3);
      bits.flush();
    }
    for (int i = 0; i < b.symbols.count; ++i) {
      const int s = b.symbols.symbol[i];
      bits.put(b.length_codes[s], b.length_lengths[s]);
      if (s >= 16) bits.put(b.symbols.extra[i], kRepeatExtra[s - 16]);
      bits.flush();
    }
    put_data(in, p, b.codes, bits);
  }
  uint8_t* at = bits.finish();
  put_adler(at, adler32_of(in, n, most));
  return size_t(at + 4 - out);
}

}  // namespace orvalis
