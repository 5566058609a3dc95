#pragma once
// A sink that keeps copies of the pictures handed to it, so that tests can
// look at names, colour tables, pixel rows and archive origins without files;
// and the console text the dialogue prints before an extraction starts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/messages.h"
#include "image/bmp.h"
#include "image/picture_sink.h"

namespace orvalis::testing {

struct RecordedPicture {
  std::string name;
  std::vector<uint8_t> palette;  // BMP colour table; empty at 24 bits
  std::vector<uint8_t> pixels;   // height rows of one BMP stride, top row first
  int32_t width, height;
  uint16_t depth;
  Origin origin;
};

class RecordingSink : public PictureSink {
 public:
  // fail_at: the index of a picture to refuse with -602 (-1: none).
  // bottom_first: pictures may come bottom row first (they are kept top row
  // first all the same); a picture that comes so to a sink that did not say
  // it takes them fails the test.
  // room: it offers room for the rows (bottom row first only), and a
  // picture it gave room for must come built there.
  explicit RecordingSink(int fail_at = -1, bool bottom_first = false, bool room = false)
      : fail_at_(fail_at), bottom_first_(bottom_first), room_(room) {}
  bool takes_bottom_first() const override { return bottom_first_; }
  uint8_t* room(int32_t width, int32_t height, uint16_t depth) override {
    if (!room_) return nullptr;
    room_bytes_.assign(size_t(bmp_stride(width, depth)) * size_t(height), 0);
    given_ = room_bytes_.data();
    return room_bytes_.data();
  }
  Result write(const Picture& p) override {
    if (given_ != nullptr) {
      EXPECT_EQ(p.pixels, given_) << p.name << " was not built in its room";
    }
    given_ = nullptr;
    if (int(pictures.size()) == fail_at_) return kWriteFailed;
    RecordedPicture r{p.name, {}, {}, p.width, p.height, p.depth, p.origin};
    if (p.depth < 16) r.palette.assign(p.palette, p.palette + bmp_palette_bytes(p.depth));
    const size_t stride = bmp_stride(p.width, p.depth);
    if (p.rows == RowOrder::kBottomFirst) {
      EXPECT_TRUE(bottom_first_) << p.name << " came bottom row first";
      for (int32_t row = p.height; row-- > 0;)
        r.pixels.insert(r.pixels.end(), p.pixels + stride * size_t(row),
                        p.pixels + stride * size_t(row + 1));
    } else {
      r.pixels.assign(p.pixels, p.pixels + stride * size_t(p.height));
    }
    pictures.push_back(std::move(r));
    return kOk;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const RecordedPicture& p : pictures) n.push_back(p.name);
    return n;
  }
  std::vector<RecordedPicture> pictures;

 private:
  int fail_at_;
  bool bottom_first_;
  bool room_;
  std::vector<uint8_t> room_bytes_;
  const uint8_t* given_ = nullptr;
};

// What the dialogue prints up to and including the set answer's line end.
inline std::string dialogue_before_extraction() {
  std::string s = std::string(text::kTitle) + text::kMaker + text::kAskDrive + text::kDrivePrompt +
                  "\n" + text::kOutputHere + text::kAskNumber;
  for (const char* line : text::kMenuLines) s += line;
  return s + "\n" + text::kMenuQuit + "\n";
}

// The BMP colour table (blue, green, red, 0) of stored big-endian colour
// words, worked out here independently of the decoder.
inline std::vector<uint8_t> colour_table(const uint8_t* stored, size_t colours) {
  std::vector<uint8_t> table;
  for (size_t i = 0; i < colours; ++i) {
    const int w = stored[2 * i] << 8 | stored[2 * i + 1];
    table.insert(table.end(), {uint8_t((w >> 10 & 31) * 8), uint8_t((w >> 5 & 31) * 8),
                               uint8_t((w & 31) * 8), 0});
  }
  return table;
}

// The BMP files the dialogue writes of pictures named so: "FACE_000" -> "FACE_000.BMP".
inline std::vector<std::string> bmp_files(std::vector<std::string> names) {
  for (std::string& n : names) n += ".BMP";
  return names;
}

// "done > NAME\n" for each file name.
inline std::string done_lines(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += "done > " + n + "\n";
  return s;
}

}  // namespace orvalis::testing
