// dec_ss_hc, cutimage and tile2rect on the sizes of the event pictures and
// the battle strips, in place (as the extractors call them) and between
// separate buffers. In place the buffer's bytes change from one iteration to
// the next; the operations do not look at what they move, so that costs nothing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "image/colour.h"
#include "image/raster.h"

namespace {

using orvalis::cutimage;
using orvalis::dec_ss_hc;
using orvalis::tile2rect;

std::vector<uint8_t> filled(size_t size) {
  std::vector<uint8_t> b(size);
  for (size_t i = 0; i < size; ++i) b[i] = uint8_t(i * 131 + i / 7);
  return b;
}

// An event record: 512 x 256 colour words.
constexpr size_t kRecordBytes = 262144;

// args: width, height, in place (1) or not (0)
void BM_dec_ss_hc(benchmark::State& state) {
  const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  const bool in_place = state.range(2) != 0;
  const std::vector<uint8_t> source = filled(kRecordBytes);
  std::vector<uint8_t> work = source, dest(size_t(w) * h * 3 + h * (w % 4));
  for (auto _ : state) {
    if (in_place) {
      benchmark::DoNotOptimize(dec_ss_hc(work.data(), work.data(), w, h));
    } else {
      benchmark::DoNotOptimize(dec_ss_hc(source.data(), dest.data(), w, h));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 2);
}
BENCHMARK(BM_dec_ss_hc)
    ->ArgNames({"w", "h", "in_place"})
    ->Args({288, 136, 0})
    ->Args({288, 136, 1})
    ->Args({320, 241, 0})
    ->Args({320, 241, 1});

// args: width, height of a crop read where it lies in an event record (1024
// bytes a row), as the event pictures are converted
void BM_dec_ss_hc_rows(benchmark::State& state) {
  const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  const std::vector<uint8_t> source = filled(kRecordBytes);
  std::vector<uint8_t> dest(size_t(w) * h * 3 + h * (w % 4));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        orvalis::dec_ss_hc_rows(source.data() + 16 * 1024 + 32, 1024, dest.data(), w, h));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 2);
}
BENCHMARK(BM_dec_ss_hc_rows)->ArgNames({"w", "h"})->Args({288, 136})->Args({320, 240});

// args: width, height, x, y of the cut out of 512 x 256 at 16 bits; in place
void BM_cutimage(benchmark::State& state) {
  const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  const uint32_t x = uint32_t(state.range(2)), y = uint32_t(state.range(3));
  const bool in_place = state.range(4) != 0;
  const std::vector<uint8_t> source = filled(kRecordBytes);
  std::vector<uint8_t> work = source, dest(size_t(w) * h * 2);
  for (auto _ : state) {
    if (in_place) {
      benchmark::DoNotOptimize(cutimage(work.data(), work.data(), 512, 256, w, h, x, y, 16));
    } else {
      benchmark::DoNotOptimize(cutimage(source.data(), dest.data(), 512, 256, w, h, x, y, 16));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * w * h * 2);
}
BENCHMARK(BM_cutimage)
    ->ArgNames({"w", "h", "x", "y", "in_place"})
    ->Args({288, 136, 16, 16, 0})
    ->Args({288, 136, 16, 16, 1})
    ->Args({320, 241, 0, 0, 0})
    ->Args({320, 241, 0, 0, 1});

// The battle strip: 64 x 8 tiles of 8 x 8 at 8 bits (32768 bytes).
void BM_tile2rect(benchmark::State& state) {
  const bool in_place = state.range(0) != 0;
  constexpr size_t kStripBytes = 32768;
  const std::vector<uint8_t> source = filled(kStripBytes);
  std::vector<uint8_t> work = source, dest(kStripBytes);
  for (auto _ : state) {
    if (in_place) {
      benchmark::DoNotOptimize(tile2rect(work.data(), work.data(), 64, 8, 8, 8, 8));
    } else {
      benchmark::DoNotOptimize(tile2rect(source.data(), dest.data(), 64, 8, 8, 8, 8));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kStripBytes));
}
BENCHMARK(BM_tile2rect)->ArgName("in_place")->Arg(0)->Arg(1);

}  // namespace
