#pragma once
// zlib streams of literals and runs: each byte is sent as itself, except
// where it repeats the byte before it three times or more, which is sent as a
// match at distance 1 (a run), as long as it lasts (258 bytes at most). That
// is all the search a filtered picture needs at the quicker levels, and it
// costs a pass over the bytes where a general search costs many.
//
//   zlib stream  0x78 0x01, deflate blocks, Adler-32 of the data (big-endian)
//   stored       a block of at most 65535 bytes: 3 bits (final, type 0),
//                padding to the byte, u16 length, u16 its complement
//                (little-endian), the bytes
//   fixed        one block of type 1: deflate's own codes (literals 8 or 9
//                bits, lengths 7 or 8 and their extra bits, distance 5 bits)
//   Huffman      one block of type 2 (codes of its own): the code lengths,
//                run-length coded and themselves Huffman-coded, then the
//                literals and runs and end-of-block
#include <cstddef>
#include <cstdint>

#include "image/cpu_features.h"

namespace orvalis {

// Each function takes the widest form it has (SSE2, AVX2) up to `most`; all
// give the same bytes.

// Bytes of the zlib stream of n bytes in stored blocks.
size_t stored_stream_bytes(size_t n);

// Writes the stream of n bytes in stored blocks into out, which holds at
// least stored_stream_bytes(n) bytes; answers the bytes written.
size_t write_stored_stream(const uint8_t* in, size_t n, uint8_t* out, Isa most = kWidestIsa);

// Writes the smallest of the three streams of literals and runs (stored,
// fixed codes, codes built for the data) into out, which holds at least
// stored_stream_bytes(n) + 8 bytes (the 8 bytes past the stream may be
// overwritten); answers the bytes written, never more than stored blocks
// take. Answers 0 when memory runs out. The sizes are weighed before any
// code is built, and the codes' lengths are worked out only where a code can
// beat stored blocks.
size_t write_runs_stream(const uint8_t* in, size_t n, uint8_t* out, Isa most = kWidestIsa);

// The bytes of each of the three streams write_runs_stream weighs, every one
// worked out whole (it rules some out unweighed); all 0 when memory runs out.
struct RunsStreamSizes {
  size_t stored, fixed, own;
};
RunsStreamSizes runs_stream_sizes(const uint8_t* in, size_t n, Isa most = kWidestIsa);

}  // namespace orvalis
