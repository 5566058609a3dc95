/*
 * Turns canvases of colour words into event records and stores them as one run under a single
 * archive entry. A sample picture is painted in layers, the checker first, then the ramp over its
 * crop, then the frame and the lettering, so a later layer has to cover an earlier one.
 */
#include "tools/builder/event_blocks.h"

#include <cstdio>
#include <stdexcept>

namespace orvalis::builder {

EventFrame event_frame(int n) {
  if (n < 155) return {288, n == 145 ? 138 : 136, 16, 16};
  return {320, n < 161 ? 240 : 241, 0, 0};
}

Bytes event_record(const Canvas& canvas) {
  if (canvas.width != kEventCanvasWidth || canvas.height != kEventCanvasHeight)
    throw std::invalid_argument("an event canvas is 512 x 256");
  return canvas.colour_words();
}

uint32_t add_event_records(ArchiveBuilder& archive, const std::vector<Bytes>& records) {
  // Nothing marks where a record ends, so a short one anywhere but last would move those after it
  // off their multiples of 262144 bytes.
  Bytes all;
  for (const Bytes& r : records) all.insert(all.end(), r.begin(), r.end());
  return archive.place(kEventEntry, all);
}

Bytes sample_event_record(int n) {
  const uint16_t white = colour_word(31, 31, 31), black = colour_word(0, 0, 0);
  Canvas c(kEventCanvasWidth, kEventCanvasHeight);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      c.at(x, y) = ((x / 4 + y / 4) % 2) ? colour_word(31, 0, 0) : black;
  const EventFrame f = event_frame(n);
  // The red ramp stops at 30 (287 * 31 / 288), so no ramp pixel matches the white frame, and blue
  // stays within 12 to 19.
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      c.at(f.x + x, f.y + y) = colour_word(x * 31 / f.width, y * 31 / f.height, 12 + n % 8);
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      if (x == 0 || y == 0 || x == f.width - 1 || y == f.height - 1) c.at(f.x + x, f.y + y) = white;
  char label[8];
  std::snprintf(label, sizeof label, "EV%03d", n);
  const int scale = Canvas::fit_scale(label, f.width - 40, f.height - 60);
  c.rect(f.x + 12, f.y + 24, f.width - 24, 5 * scale + 16, black);
  c.text(f.x + 20, f.y + 32, label, white, scale);
  // "TOP" in the top left corner: a picture written upside down shows it low.
  c.text(f.x + 4, f.y + 4, "TOP", white, 2);
  return event_record(c);
}

void add_sample_events(ArchiveBuilder& archive) {
  std::vector<Bytes> records;
  for (int n = 1; n <= kEventPictures; ++n) records.push_back(sample_event_record(n));
  add_event_records(archive, records);
}

}  // namespace orvalis::builder
