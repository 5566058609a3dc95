#include "tools/builder/sprite_blocks.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace orvalis::builder {

size_t bank_palette_area(const SpriteBankParts&) {
  return kBankHeaderBytes;
}

size_t bank_frame_table(const SpriteBankParts& parts) {
  return bank_palette_area(parts) + parts.palette_blocks.size() * parts.block_size;
}

size_t bank_frame_record(const SpriteBankParts& parts, int frame) {
  return bank_frame_table(parts) + 4 + size_t(frame - 1) * kFrameRecordBytes;
}

size_t bank_pixel_area(const SpriteBankParts& parts) {
  return bank_frame_record(parts, int(parts.frames.size()) + 1);
}

Bytes sprite_bank(const SpriteBankParts& parts) {
  if (parts.frames.size() > 0xFFFF) throw std::invalid_argument("at most 65535 frames");
  Bytes bank(kBankHeaderBytes, parts.filler);
  put_be32(bank, 0, parts.word0);
  put_be32(bank, kBankPaletteAreaAt, uint32_t(bank_palette_area(parts) - 4));
  put_be32(bank, kBankBlockSizeAt, parts.block_size);
  put_be32(bank, kBankFrameTableAt, uint32_t(bank_frame_table(parts) - 4));
  put_be32(bank, kBankPixelAreaAt, uint32_t(bank_pixel_area(parts) - 4));
  for (const Bytes& block : parts.palette_blocks) {
    if (block.size() != parts.block_size)
      throw std::invalid_argument("a palette block is not block_size bytes");
    bank.insert(bank.end(), block.begin(), block.end());
  }
  Bytes table(4 + parts.frames.size() * kFrameRecordBytes, 0);
  put_be16(table, 0, uint32_t(parts.frames.size()));
  put_be16(table, 2, parts.frame_table_word);
  for (size_t i = 0; i < parts.frames.size(); ++i) {
    const SpriteFrame& f = parts.frames[i];
    const size_t at = 4 + i * kFrameRecordBytes;
    put_be16(table, at, f.width);
    put_be16(table, at + 2, f.height);
    put_be16(table, at + 4, f.depth_flag);
    put_be16(table, at + 6, f.palette_offset);
    put_be32(table, at + 8, f.pixel_offset);
    put_be32(table, at + 12, f.unused);
  }
  bank.insert(bank.end(), table.begin(), table.end());
  bank.insert(bank.end(), parts.pixels.begin(), parts.pixels.end());
  return bank;
}

SpriteFrame& add_frame(SpriteBankParts& parts, const Canvas& canvas, bool eight_bit,
                       uint16_t palette_offset) {
  SpriteFrame f;
  f.width = uint16_t(canvas.width);
  f.height = uint16_t(canvas.height);
  f.depth_flag = eight_bit ? 1 : 0;
  f.palette_offset = palette_offset;
  f.pixel_offset = uint32_t(parts.pixels.size());
  const Bytes pixels = eight_bit ? canvas.indexed8() : canvas.packed4();
  parts.pixels.insert(parts.pixels.end(), pixels.begin(), pixels.end());
  parts.frames.push_back(f);
  return parts.frames.back();
}

namespace {

// Frames of 8 x 1 pixels at 4 bits (one 32-bit row), all drawing the same
// 4 pixel bytes, behind `blocks` palette blocks of block_size bytes.
Bytes small_frames_bank(int blocks, uint32_t block_size, int frames) {
  SpriteBankParts parts;
  parts.block_size = block_size;
  for (int b = 0; b < blocks; ++b) parts.palette_blocks.push_back(Bytes(block_size, uint8_t(b)));
  for (int f = 0; f < frames; ++f) {
    SpriteFrame frame;
    frame.width = 8;
    frame.height = 1;
    parts.frames.push_back(frame);
  }
  parts.pixels = {0x01, 0x23, 0x45, 0x67};
  return sprite_bank(parts);
}

}  // namespace

Bytes picture_bomb_bank(int frames) {
  // What the soldier block leaves after the header, the frame table and the
  // 4 pixel bytes, all of it 1-byte palette blocks.
  const size_t table = 4 + kFrameRecordBytes * size_t(frames);
  const size_t room = kSoldierBlockBytes - kBankHeaderBytes - table - 4;
  return small_frames_bank(int(room), 1, frames);
}

Bytes many_frames_bank(int frames) {
  return small_frames_bank(1, 32, frames);
}

Bytes soldier_block(const Bytes& bank) {
  if (bank.size() > kSoldierBlockBytes) throw std::invalid_argument("a soldier bank over 52000");
  Bytes block(bank);
  block.resize(kSoldierBlockBytes, 0);
  return block;
}

Bytes general_block(const Bytes& bank, uint32_t start, size_t size) {
  if (start < 8) throw std::invalid_argument("the bank start word lies in bytes 4-7");
  Bytes block(start, 0xCD);
  put_be32(block, 4, start);
  block.insert(block.end(), bank.begin(), bank.end());
  if (size != 0) {
    if (size < block.size()) throw std::invalid_argument("the bank does not fit the block");
    block.resize(size, 0);
  }
  return block;
}

int general_entry(int bank) {
  if (bank >= 0 && bank <= 124) return 414 + bank;
  if (bank >= 126 && bank <= 179) return 413 + bank;
  if (bank == 180 || bank == 181) return 500 + bank;
  throw std::invalid_argument("no general bank " + std::to_string(bank));
}

namespace {

// A frame showing the bank's short name over its number, framed, on a ramp.
// A 4-bit frame takes the inner indices of its 16 colours, the last one the
// ink. The 256 colours of an 8-bit frame are 16 ramps of 16 (below): it is
// drawn in one of them, ramp 7 (indices 112 to 127: dark, the ramp, white),
// so it shows a smooth ramp as the 4-bit frames do, and a wrong palette or a
// shifted row shows at a glance.
Canvas sample_frame(int width, int height, const std::string& bank, int frame, int colours) {
  const int base = colours == 256 ? 7 * 16 : 0;
  const uint16_t dark = uint16_t(base), ink = uint16_t(base + 15);
  Canvas c(width, height);
  fill_ramp(c, base + 1, base + 14);
  c.frame(ink);
  c.rect(1, 1, width - 2, 7, dark);
  c.text(2, 2, bank, ink, 1);
  char label[16];
  std::snprintf(label, sizeof label, "%d", frame);
  const int scale = Canvas::fit_scale(label, width - 4, height - 12);
  c.text(2, 10, label, ink, scale);
  return c;
}

// 256 colours made of 16 ramps of 16, so that each 16-colour palette a 4-bit
// frame may point at is a full ramp with a dark entry 0 and a white entry 15.
Bytes sample_palette_block(int seed) {
  Bytes block;
  for (int k = 0; k < 16; ++k) {
    const Bytes ramp = ramp_palette(16, seed + k);
    block.insert(block.end(), ramp.begin(), ramp.end());
  }
  return block;
}

}  // namespace

// Soldier sample banks. Bank 10300 (the one decoded with limit -1) has one
// palette block of 256 colours and 4-bit frames on the 16-colour palettes 0,
// 1 and 2 of it; every other bank has three palette blocks, so each of its
// palette-offset-0 frames comes out three times. Every bank also holds frames
// the decoder drops: a 4-bit frame 6 wide and an 8-bit frame 2 wide (rows
// that are not whole 32-bit words) and, in the three-block banks, a frame on
// palette offset 32.
Bytes sample_soldier_bank(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "%d", number / 100);
  SpriteBankParts parts;
  parts.block_size = 512;
  const bool one_block = number == 10300;
  for (int b = 0; b < (one_block ? 1 : 3); ++b)
    parts.palette_blocks.push_back(sample_palette_block(number / 100 + 5 * b));
  int f = 0;
  add_frame(parts, sample_frame(32, 24, name, ++f, 16), false, 0);
  add_frame(parts, sample_frame(40, 28, name, ++f, 256), true, 0);
  add_frame(parts, sample_frame(6, 8, name, ++f, 16), false, 0);     // dropped: 24 bits a row
  add_frame(parts, sample_frame(2, 8, name, ++f, 256), true, 0);     // dropped: 16 bits a row
  add_frame(parts, sample_frame(24, 20, name, ++f, 16), false, 32);  // 10300 only
  if (one_block) add_frame(parts, sample_frame(16, 20, name, ++f, 16), false, 64);
  add_frame(parts, sample_frame(48, 16, name, ++f, 16), false, 0);
  return sprite_bank(parts);
}

// General sample banks: one palette block of 256 colours with an 8-bit frame
// and 4-bit frames on palettes 0 and 1 of it (the palette-1 frame is written
// by the banks decoded with limit -1 only), and a 4-bit frame 6 wide that is
// always dropped. Every fourth bank has two blocks of 16 colours instead, so
// its palette-0 frames come out twice.
Bytes sample_general_bank(int number) {
  char name[16];
  std::snprintf(name, sizeof name, "G%d", number);
  SpriteBankParts parts;
  const bool two_blocks = number % 4 == 3;
  parts.block_size = two_blocks ? 32 : 512;
  for (int b = 0; b < (two_blocks ? 2 : 1); ++b)
    parts.palette_blocks.push_back(two_blocks ? ramp_palette(16, number + 3 * b)
                                              : sample_palette_block(number + 3 * b));
  int f = 0;
  add_frame(parts, sample_frame(24, 24, name, ++f, 16), false, 0);
  add_frame(parts, sample_frame(6, 10, name, ++f, 16), false, 0);  // dropped: 24 bits a row
  if (!two_blocks) {
    add_frame(parts, sample_frame(32, 24, name, ++f, 256), true, 0);
    add_frame(parts, sample_frame(24, 16, name, ++f, 16), false, 32);
  }
  return sprite_bank(parts);
}

void add_sample_soldiers(ArchiveBuilder& archive) {
  const int numbers[] = {10100, 10200, 10300, 10400, 10500, 10600,
                         10700, 10800, 10900, 11000, 11100, 11300};
  for (int i = 0; i < 12; ++i)
    archive.place(kFirstSoldierEntry + i, soldier_block(sample_soldier_bank(numbers[i])));
}

void add_sample_generals(ArchiveBuilder& archive) {
  for (int n = 0; n <= 181; ++n) {
    if (n == 125) continue;
    // Vary where the bank starts inside its block.
    archive.place(general_entry(n), general_block(sample_general_bank(n), 8 + 4 * uint32_t(n % 5)));
  }
  // Every block is read 300000 bytes long: give the last one room.
  archive.append(Bytes(kGeneralBlockBytes, 0));
}

}  // namespace orvalis::builder
