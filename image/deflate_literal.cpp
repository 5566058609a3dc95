#include "image/deflate_literal.h"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace orvalis {

namespace {

constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};  // deflate, 32 KiB window, no dictionary
constexpr size_t kStoredMax = 65535;
constexpr int kLiterals = 257;  // byte values and end-of-block
constexpr int kDistances = 2;   // never used; two codes of 1 bit make a whole code
constexpr int kMaxBits = 15;
constexpr int kMaxLengthBits = 7;
// The order in which the lengths of the code-length code are sent.
constexpr uint8_t kLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// Bit lengths of a Huffman code for n (at most 257) symbols of these
// weights (0: unused), none longer than max_bits: while the tree is too
// deep, the weights are halved (kept above 0) and the tree built again. A
// lone symbol gets a partner, so that the code is whole, as inflaters want.
// The tree is built by the two-queue method: leaves sorted by weight, and
// the joined nodes, which come out in order of weight too.
void huffman_lengths(const uint64_t* weights, int n, int max_bits, uint8_t* lengths) {
  constexpr int kMost = kLiterals;
  uint64_t w[kMost];
  std::copy(weights, weights + n, w);
  int used = 0;
  for (int i = 0; i < n; ++i) used += w[i] != 0;
  for (int i = 0; i < n && used < 2; ++i)
    if (w[i] == 0) {
      w[i] = 1;
      ++used;
    }
  for (;;) {
    int leaves[kMost];
    int count = 0;
    for (int i = 0; i < n; ++i)
      if (w[i] != 0) leaves[count++] = i;
    std::sort(leaves, leaves + count,
              [&w](int a, int b) { return w[a] < w[b] || (w[a] == w[b] && a < b); });
    // Nodes: 0 to count - 1 the sorted leaves, then the joined ones.
    uint64_t weight[2 * kMost];
    int parent[2 * kMost];
    for (int i = 0; i < count; ++i) weight[i] = w[leaves[i]];
    int next_leaf = 0, next_joined = count, made = count;
    auto take = [&]() {
      if (next_leaf < count && (next_joined == made || weight[next_leaf] <= weight[next_joined]))
        return next_leaf++;
      return next_joined++;
    };
    while (made < 2 * count - 1) {
      const int a = take(), b = take();
      weight[made] = weight[a] + weight[b];
      parent[a] = parent[b] = made;
      ++made;
    }
    // Parents come after their children: depths fill from the root down.
    int depth[2 * kMost];
    depth[made - 1] = 0;
    int deepest = 0;
    for (int node = made - 2; node >= 0; --node) {
      depth[node] = depth[parent[node]] + 1;
      if (node < count) deepest = std::max(deepest, depth[node]);
    }
    if (deepest <= max_bits) {
      std::fill(lengths, lengths + n, uint8_t(0));
      for (int i = 0; i < count; ++i) lengths[leaves[i]] = uint8_t(depth[i]);
      return;
    }
    for (int i = 0; i < n; ++i)
      if (w[i] != 0) w[i] = w[i] / 2 + 1;
  }
}

// Canonical codes for the lengths, bit-reversed: deflate sends a code's
// first bit first, and the bits here go out from the lowest.
void canonical_codes(const uint8_t* lengths, int n, uint16_t* codes) {
  uint16_t count[kMaxBits + 1] = {}, next[kMaxBits + 2] = {};
  for (int i = 0; i < n; ++i) ++count[lengths[i]];
  count[0] = 0;
  for (int bits = 1; bits <= kMaxBits; ++bits)
    next[bits + 1] = uint16_t((next[bits] + count[bits]) << 1);
  for (int i = 0; i < n; ++i) {
    const int bits = lengths[i];
    if (bits == 0) continue;
    const uint16_t code = next[bits]++;
    uint16_t reversed = 0;
    for (int b = 0; b < bits; ++b)
      reversed = uint16_t(reversed | (((code >> b) & 1) << (bits - 1 - b)));
    codes[i] = reversed;
  }
}

// The lengths sent in the block's head: the literal code's, then the
// distance code's.
void sent_lengths(const LiteralCode& code, uint8_t (&out)[kLiterals + kDistances]) {
  std::memcpy(out, code.lengths, kLiterals);
  out[kLiterals] = out[kLiterals + 1] = 1;
}

class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : at_(out) {}
  // value holds at most 32 bits and fewer than 32 are pending before.
  void put(uint64_t value, int bits) {
    pending_ |= value << count_;
    count_ += bits;
    if (count_ >= 32) {
      for (int i = 0; i < 4; ++i) at_[i] = uint8_t(pending_ >> (8 * i));
      at_ += 4;
      pending_ >>= 32;
      count_ -= 32;
    }
  }
  uint8_t* finish() {
    for (; count_ > 0; count_ -= 8, pending_ >>= 8) *at_++ = uint8_t(pending_);
    return at_;
  }

 private:
  uint8_t* at_;
  uint64_t pending_ = 0;
  int count_ = 0;
};

void put_adler(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (24 - 8 * i));
}

}  // namespace

uint32_t adler32_of(const uint8_t* in, size_t n) {
  constexpr uint32_t kMod = 65521;
  uint64_t a = 1, b = 0;
#ifdef __SSE2__
  // 16 bytes at a time: a gains their sum, b gains 16 times a and the bytes
  // weighted 16 down to 1. Blocks of 64 keep every lane within 32 bits.
  const __m128i zero = _mm_setzero_si128();
  const __m128i weights_low = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weights_high = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  while (n >= 16) {
    const size_t blocks = std::min<size_t>(n / 16, 64);
    __m128i sums = zero, earlier = zero, weighted = zero;
    for (size_t k = 0; k < blocks; ++k, in += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
      earlier = _mm_add_epi32(earlier, sums);
      sums = _mm_add_epi32(sums, _mm_sad_epu8(v, zero));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weights_low));
      weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weights_high));
    }
    uint32_t s[4], e[4], w[4];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s), sums);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(e), earlier);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), weighted);
    // The byte sums stand in lanes 0 and 2.
    b += 16 * blocks * a + 16 * (uint64_t(e[0]) + e[2]) + uint64_t(w[0]) + w[1] + w[2] + w[3];
    a += uint64_t(s[0]) + s[2];
    a %= kMod;
    b %= kMod;
    n -= 16 * blocks;
  }
#endif
  // 5552 bytes at most between reductions keep b within 32 bits.
  while (n > 0) {
    const size_t length = std::min<size_t>(n, 5552);
    for (size_t i = 0; i < length; ++i) {
      a += in[i];
      b += a;
    }
    a %= kMod;
    b %= kMod;
    in += length;
    n -= length;
  }
  return uint32_t(b << 16 | a);
}

void literal_code(const uint64_t counts[256], LiteralCode& code) {
  uint64_t weights[kLiterals];
  std::copy(counts, counts + 256, weights);
  weights[256] = 1;
  huffman_lengths(weights, kLiterals, kMaxBits, code.lengths);
  uint8_t sent[kLiterals + kDistances];
  sent_lengths(code, sent);
  uint64_t length_counts[19] = {};
  for (uint8_t l : sent) ++length_counts[l];
  huffman_lengths(length_counts, 19, kMaxLengthBits, code.length_lengths);
  uint64_t bits = 3 + 5 + 5 + 4 + 19 * 3 + code.lengths[256];
  for (int l = 0; l < 19; ++l) bits += length_counts[l] * code.length_lengths[l];
  for (int b = 0; b < 256; ++b) bits += counts[b] * code.lengths[b];
  code.stream_bytes = sizeof kZlibHeader + size_t((bits + 7) / 8) + 4;
}

size_t stored_stream_bytes(size_t n) {
  const size_t blocks = n == 0 ? 1 : (n + kStoredMax - 1) / kStoredMax;
  return sizeof kZlibHeader + 5 * blocks + n + 4;
}

size_t write_stored_stream(const uint8_t* in, size_t n, uint8_t* out) {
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
    std::memcpy(at + 5, in + done, length);
    at += 5 + length;
    done += length;
  } while (done < n);
  put_adler(at, adler32_of(in, n));
  return size_t(at + 4 - out);
}

size_t write_literal_stream(const LiteralCode& code, const uint8_t* in, size_t n, uint8_t* out) {
  uint16_t codes[kLiterals] = {}, length_codes[19] = {};
  canonical_codes(code.lengths, kLiterals, codes);
  canonical_codes(code.length_lengths, 19, length_codes);
  std::memcpy(out, kZlibHeader, sizeof kZlibHeader);
  BitWriter bits(out + sizeof kZlibHeader);
  bits.put(1 | 2 << 1, 3);       // final block, type 2
  bits.put(kLiterals - 257, 5);  // HLIT
  bits.put(kDistances - 1, 5);   // HDIST
  bits.put(19 - 4, 4);           // HCLEN: all 19
  for (uint8_t symbol : kLengthOrder) bits.put(code.length_lengths[symbol], 3);
  uint8_t sent[kLiterals + kDistances];
  sent_lengths(code, sent);
  for (uint8_t l : sent) bits.put(length_codes[l], code.length_lengths[l]);
  // Two bytes at a time: two codes of at most 15 bits fit a put.
  size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const uint8_t a = in[i], b = in[i + 1];
    bits.put(codes[a] | uint32_t(codes[b]) << code.lengths[a], code.lengths[a] + code.lengths[b]);
  }
  if (i < n) bits.put(codes[in[i]], code.lengths[in[i]]);
  bits.put(codes[256], code.lengths[256]);
  uint8_t* at = bits.finish();
  put_adler(at, adler32_of(in, n));
  return size_t(at + 4 - out);
}

}  // namespace orvalis
