#pragma once
// The start of a PNG file as both PNG readers hold it before decoding
// (png_read_posix.cpp through libpng, png_read_windows.cpp through the
// Windows Imaging Component): the signature, then IHDR first (libpng lets
// unknown chunks stand before it; the format does not), 13 bytes long:
//   +16 u32 width   +20 u32 height   +24 u8 bit depth   +25 u8 colour type (3: palette)
// and the size held against the limits before anything is read for it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "image/picture_file.h"

namespace orvalis {

// Empty when the head is taken, else why not ("PNG: file truncated").
std::string png_head_fault(const uint8_t* data, size_t size, const PictureFileLimits& limits);

}  // namespace orvalis
