/*
 * Blocks collect in one data buffer at aligned offsets, a table notes the offset each entry points
 * at, and the file image exists only once bytes() lays the directory words in front of that
 * buffer. write() saves what bytes() returns, so it sees just the changes made before it. The free
 * functions prepare block contents, checking sizes or storing big-endian values, whereas the
 * directory words are little-endian.
 */
#include "tools/builder/archive_builder.h"

#include <fstream>
#include <stdexcept>

namespace orvalis::builder {

namespace {
constexpr size_t kAlign = 2048;
constexpr size_t kDirectoryWords = 10240;
}  // namespace

ArchiveBuilder::ArchiveBuilder()
    : entries_(kEntries, kDataStart), zeros_before_(kEntries, 0), placed_(kEntries, false) {}

uint32_t ArchiveBuilder::append(const Bytes& block) {
  // Pads before the block, not after it, so the last block's tail stays unpadded. With 1 byte held
  // the buffer grows to 2048 and the block lands at 43008; a size already on a multiple, zero
  // included, stays as it is.
  data_.resize((data_.size() + kAlign - 1) / kAlign * kAlign);
  const uint32_t offset = uint32_t(kDataStart + data_.size());
  data_.insert(data_.end(), block.begin(), block.end());
  return offset;
}

uint32_t ArchiveBuilder::place(int entry, const Bytes& block) {
  const uint32_t offset = append(block);
  point(entry, offset);
  return offset;
}

void ArchiveBuilder::point(int entry, uint32_t offset) {
  if (offset == 0) throw std::invalid_argument("a zero word is not a directory entry");
  // at() rejects an entry outside 0 to 687 before the unchecked index below is reached.
  entries_.at(size_t(entry)) = offset;
  placed_[size_t(entry)] = true;
}

void ArchiveBuilder::zero_words_before(int n, int count) {
  zeros_before_.at(size_t(n)) = count;
}

Bytes ArchiveBuilder::bytes() const {
  Bytes out(kDataStart, 0);
  size_t word = 0;
  for (int n = 0; n < kEntries; ++n) {
    word += size_t(zeros_before_[size_t(n)]);
    // Zero words push every later entry along, so their total may be at most 9552: entry 687 then
    // takes word 10239, the last one.
    if (word >= kDirectoryWords) throw std::length_error("directory words past byte 40960");
    const uint32_t v = entries_[size_t(n)];
    for (int i = 0; i < 4; ++i) out[word * 4 + size_t(i)] = uint8_t(v >> (8 * i));
    ++word;
  }
  out.insert(out.end(), data_.begin(), data_.end());
  // A negative size means none was forced. The cut can fall inside the directory too.
  if (forced_size_ >= 0) out.resize(size_t(forced_size_), 0);
  return out;
}

void ArchiveBuilder::write(const std::string& path) const {
  const Bytes out = bytes();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  // Flushing brings out errors still held in the buffer; a failed open also ends here, as the
  // stream stays failed.
  if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

Bytes join_parts(std::initializer_list<Part> parts, const char* what) {
  Bytes out;
  for (const Part& part : parts) {
    if (part.bytes.size() != part.size)
      throw std::invalid_argument(std::string(what) + ": a part has the wrong size");
    out.insert(out.end(), part.bytes.begin(), part.bytes.end());
  }
  return out;
}

Bytes join_records(const std::vector<Bytes>& records, size_t count, size_t each, const char* what) {
  if (records.size() != count)
    throw std::invalid_argument(std::string(what) + ": wrong number of records");
  Bytes out;
  for (const Bytes& r : records) {
    if (r.size() != each)
      throw std::invalid_argument(std::string(what) + ": a record has the wrong size");
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

void put_be16(Bytes& b, size_t at, uint32_t v) {
  b.at(at) = uint8_t(v >> 8);
  b.at(at + 1) = uint8_t(v);
}

// The low half needs no mask because put_be16 drops the bits above 16: 0x12345678 is stored as 12
// 34 56 78.
void put_be32(Bytes& b, size_t at, uint32_t v) {
  put_be16(b, at, v >> 16);
  put_be16(b, at + 2, v);
}

uint16_t colour_word(int red, int green, int blue) {
  // Red sits in the lowest bits, so (2, 2, 4) gives 0x1042. Components wrap at 32 rather than
  // saturate.
  return uint16_t((red & 31) | (green & 31) << 5 | (blue & 31) << 10);
}

void put_colour(Bytes& b, size_t at, uint16_t word) {
  put_be16(b, at, word);
}

}  // namespace orvalis::builder
