#pragma once
// zlib streams without matches, for data that a search for repeats would not
// shrink (pictures of noise): stored blocks, or every byte coded by one
// Huffman code built for that data. Both cost a pass or two over the bytes,
// where a compressor's search for matches costs many times that and finds
// nothing.
//
//   zlib stream  0x78 0x01, deflate blocks, Adler-32 of the data (big-endian)
//   stored       a block of at most 65535 bytes: 3 bits (final, type 0),
//                padding to the byte, u16 length, u16 its complement
//                (little-endian), the bytes
//   Huffman      one block of type 2 (a code of its own): the code's lengths,
//                themselves coded, then each byte's code and end-of-block
#include <cstddef>
#include <cstdint>

namespace orvalis {

// What literal_code builds from a histogram of the data: the bit length of
// each byte value's code (0: not in the data) and of end-of-block, and the
// size of the whole zlib stream it gives.
struct LiteralCode {
  uint8_t lengths[257];  // 0 to 255: byte values; 256: end of block
  uint8_t length_lengths[19];
  size_t stream_bytes;
};

// counts[b]: how often byte value b occurs in the data.
void literal_code(const uint64_t counts[256], LiteralCode& code);

// The Adler-32 that ends a zlib stream of these n bytes (1 for none).
uint32_t adler32_of(const uint8_t* in, size_t n);

// Bytes of the zlib stream of n bytes in stored blocks.
size_t stored_stream_bytes(size_t n);

// Write the stream into out, which holds at least stored_stream_bytes(n) or
// code.stream_bytes bytes; they answer the bytes written.
size_t write_stored_stream(const uint8_t* in, size_t n, uint8_t* out);
size_t write_literal_stream(const LiteralCode& code, const uint8_t* in, size_t n, uint8_t* out);

}  // namespace orvalis
