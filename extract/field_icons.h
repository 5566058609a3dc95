#pragma once
// One field icon out: its name from three numbers, its picture to the sink.
#include <cstdint>

#include "image/failure.h"
#include "image/picture_sink.h"

namespace orvalis {

// Names the icon from the group and two further numbers, a negative number
// standing for one the name leaves out:
//   second < 0   FIELD_gg          (third is not looked at)
//   third < 0    FIELD_gg_ss
//   otherwise    FIELD_gg_ss_ii
// and writes it as a 4-bit picture (16-entry colour table, rows of width / 2
// bytes: every width used is a multiple of 8, so the rows need no padding).
// A failed write is noted in `failure` with the tag "bmp_out" and answers -1;
// otherwise the answer is the pixel bytes the icon took, width * height / 2,
// for the caller to step on by. marker: the bytes the icons were found by,
// handed on with the picture.
int32_t fieldicon_out(PictureSink& sink, Failure& failure, int group, int second, int third,
                      const uint8_t* palette, const uint8_t* pixels, int32_t width, int32_t height,
                      Origin origin, const StructureSpan* marker = nullptr);

}  // namespace orvalis
