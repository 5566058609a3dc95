#pragma once
// Sprite banks: the container the game keeps its battle sprites in. One bank
// holds a header, a palette area cut into equal palette blocks, a frame table
// and a pixel area; the byte map is in sprite_bank.cpp.
#include <cstdint>

#include "extract/extraction.h"
#include "image/byte_view.h"

namespace orvalis {

// Writes the frames of the bank that starts at bank.data as 4-bit and 8-bit
// pictures named "<prefix>_PP_FFF", palette block by palette block, in
// frame order within each block. bank reaches from the bank's first byte to
// the end of the block the caller read; nothing outside it is read. bank_at is
// the archive offset of the bank's first byte (for the pictures' origins).
//
// limit: only its low 16 bits count, as a signed number; a negative limit
// stands for the palette block size. A frame is written only when its palette
// offset is at most the limit, when it is in palette block 1 or its palette
// offset is 0, and when its rows are whole 32-bit words.
//
// A bank that cannot be decoded inside the view gives no picture and still
// answers 0, as a bank without palette blocks or frames does:
//   - the 76-byte header or the frame table's count word lies outside;
//   - the palette block size is 0.
// Frame records from the first one that reaches outside the view on give no
// picture; neither does a frame whose palette or pixels reach outside.
//
// Answers 0 when the bank has been gone through, or -1 after a failure it has
// noted in x.failure: a picture that could not be written (tag "bmp_out"; nothing more
// is written, earlier files stay), or no memory for its list of the frames
// that later palette blocks can write (tag "dec_spritebank", nothing written).
//
// Pictures go to x.sink, counted in x.written. A bank that describes more
// pictures than x.limits.bank (counted before any is written) gives none, and
// the picture that would take x.written past x.limits.set is not written:
// both are noted as -202 with the prefix as tag, and the limit in
// x.failure.refusal.
//
// Each picture names the bytes it was found by (Picture::structure): the
// header words and the frame record read, the frame count, and `place` when
// given (the bytes that said where the bank starts).
Result dec_spritebank(Extraction& x, const char* prefix, ByteView bank, int32_t limit,
                      uint64_t bank_at, const StructureSpan* place = nullptr);

}  // namespace orvalis
