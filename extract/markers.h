#pragma once
// The byte markers the format places, and the windows they are looked for in.
// The title scan and the field icon search find their pictures by these; the
// same bytes tell the game's archive from any other file, since no other data
// holds them at these places by chance.
#include <cstddef>
#include <cstdint>

namespace orvalis {

// Title and backdrop scan: a window of 650000 bytes, 68608 bytes past the
// offset of directory entry 673. The screen marker (a 320 x 240 picture at
// 8 bits follows it) must first stand at an even offset up to 16502 of it.
constexpr uint64_t kTitleScanSkip = 68608;
constexpr size_t kTitleScanBytes = 650000;
constexpr uint8_t kScreenMarker[6] = {0x50, 0x50, 0x01, 0x40, 0x00, 0xF0};
constexpr size_t kScreenMarkerLastStart = 16502;

// Field icons: a block of 196608 bytes, 393216 bytes past the offset of
// directory entry 604. The field marker, the first four colour words of the
// first icon palette, stands at an even position from 145920 up to 168446.
constexpr uint64_t kFieldBlockSkip = 0x60000;
constexpr size_t kFieldBlockBytes = 0x30000;
constexpr uint8_t kFieldMarker[8] = {0x00, 0x00, 0x88, 0x96, 0x80, 0x88, 0x91, 0x10};
constexpr size_t kFieldSearchFrom = 0x23A00, kFieldSearchBelow = 0x29200;

}  // namespace orvalis
