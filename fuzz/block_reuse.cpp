// Block buffers kept from run to run, in the libFuzzer targets only (the
// replays use the allocator as it is). Every extractor takes its block
// buffer (14 KB to 730 KB) from the aligned operator new[], and a set whose
// block lies past the archive's end takes and frees it too. Under
// AddressSanitizer a block over 128 KB is a fresh mapping each time, and the
// mapping, a page fault for every page written and the poisoning of the
// block's shadow when it is freed made a run of a short input cost 0.36 ms
// (0.04 ms with this). So a freed block is kept, poisoned, and the next
// request of the same size and alignment gets it again:
// - the bytes after the block stay poisoned (a page of them at least), and a
//   kept block is poisoned whole: an overrun or a use after the delete still
//   stops the run, as AddressSanitizer's own redzones and quarantine would
//   (no extractor holds a block from one run to the next);
// - every block handed out, new or kept, starts alike (0xBE in its first
//   4096 bytes, as AddressSanitizer fills new memory, zeros after), so that
//   a run never depends on the runs before it.
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

constexpr size_t kKeptBlocks = 32;
// Larger requests (none of the extractors makes one) go to the allocator.
constexpr size_t kLargestKept = size_t(16) << 20;
constexpr size_t kFilledBytes = 4096;
constexpr unsigned char kFill = 0xBE;

struct Kept {
  unsigned char* block = nullptr;
  size_t size = 0, alignment = 0;
  bool in_use = false;
};

std::mutex g_lock;
Kept g_kept[kKeptBlocks];

void fill_as_new(unsigned char* block, size_t size) {
  const size_t filled = size < kFilledBytes ? size : kFilledBytes;
  std::memset(block, kFill, filled);
  std::memset(block + filled, 0, size - filled);
}

void* take(size_t size, size_t alignment) {
  if (size == 0) size = 1;
  if (size > kLargestKept) {
    void* block = nullptr;
    return posix_memalign(&block, alignment, size) == 0 ? block : nullptr;
  }
  std::lock_guard<std::mutex> hold(g_lock);
  Kept* free_slot = nullptr;
  for (Kept& k : g_kept) {
    if (k.block != nullptr && !k.in_use && k.size == size && k.alignment == alignment) {
      ASAN_UNPOISON_MEMORY_REGION(k.block, size);
      fill_as_new(k.block, size);
      k.in_use = true;
      return k.block;
    }
    if (k.block == nullptr && free_slot == nullptr) free_slot = &k;
  }
  // A page (or an alignment) of poisoned bytes after the block catches an
  // overrun as the allocator's redzone would.
  const size_t guard = alignment > 4096 ? alignment : 4096;
  const size_t bytes = (size + alignment - 1) / alignment * alignment + guard;
  void* raw = nullptr;
  if (posix_memalign(&raw, alignment, bytes) != 0) return nullptr;
  unsigned char* block = static_cast<unsigned char*>(raw);
  fill_as_new(block, size);
  ASAN_POISON_MEMORY_REGION(block + size, bytes - size);
  if (free_slot != nullptr) *free_slot = {block, size, alignment, true};
  return block;
}

void give_back(void* p) {
  if (p == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    for (Kept& k : g_kept) {
      if (k.block != p) continue;
      if (!k.in_use) std::abort();  // deleted twice
      k.in_use = false;
      ASAN_POISON_MEMORY_REGION(k.block, k.size);
      return;
    }
  }
  std::free(p);
}

}  // namespace

// Every aligned array form, so that no block taken here is freed elsewhere.
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return take(size, size_t(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  if (void* block = take(size, size_t(alignment))) return block;
  throw std::bad_alloc();
}
void operator delete[](void* p, std::align_val_t) noexcept {
  give_back(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  give_back(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  give_back(p);
}
