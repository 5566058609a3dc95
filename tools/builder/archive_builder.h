#pragma once
// Test support: assembles a synthetic DATA.0. The offset directory fills the
// first 40960 bytes (688 non-zero little-endian words, with zero words where a
// test asks for them); blocks follow, each at a multiple of 2048 bytes.
// Entries no block was placed at point at byte 40960.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace orvalis::builder {

using Bytes = std::vector<uint8_t>;

class ArchiveBuilder {
 public:
  static constexpr uint32_t kDataStart = 40960;
  static constexpr int kEntries = 688;

  ArchiveBuilder();

  // Places the block after everything placed so far and points entry at it.
  // Answers the block's offset.
  uint32_t place(int entry, const Bytes& block);
  // Places bytes after everything placed so far, with no entry of their own.
  uint32_t append(const Bytes& block);
  // Points entry at any offset: a block placed before, or past the end.
  void point(int entry, uint32_t offset);
  uint32_t entry(int n) const { return entries_[size_t(n)]; }
  // Whether a block was placed at entry n or n was pointed somewhere.
  bool placed(int n) const { return placed_.at(size_t(n)); }
  // count zero words stand in the directory just before entry n's word.
  void zero_words_before(int n, int count);
  // The written file ends after size bytes (cut short, or padded with zeros).
  void set_size(size_t size) { forced_size_ = size; }

  Bytes bytes() const;
  void write(const std::string& path) const;

 private:
  std::vector<uint32_t> entries_;
  std::vector<int> zeros_before_;
  std::vector<bool> placed_;
  Bytes data_;  // everything from byte 40960 on
  long long forced_size_ = -1;
};

// Blocks from their parts, each checked against the size the format gives
// it (std::invalid_argument naming `what` otherwise).
struct Part {
  const Bytes& bytes;
  size_t size;
};
Bytes join_parts(std::initializer_list<Part> parts, const char* what);
// count parts of `each` bytes, one after another.
Bytes join_records(const std::vector<Bytes>& records, size_t count, size_t each, const char* what);

// Big-endian stores and colour words, as the game keeps them.
void put_be16(Bytes& b, size_t at, uint32_t v);
void put_be32(Bytes& b, size_t at, uint32_t v);
// A colour word from 5-bit components (0..31).
uint16_t colour_word(int red, int green, int blue);
void put_colour(Bytes& b, size_t at, uint16_t colour_word);

}  // namespace orvalis::builder
