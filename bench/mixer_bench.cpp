// The mixing engine: slices mixed with eight voices sounding, in frames per second of CPU.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "grvkern.h"
#include "mixslice.h"

namespace {

// Eight long instruments of varied samples, all sounding from the first slice on.
std::vector<uint8_t> bench_block() {
  std::vector<uint8_t> b = {'[', 'K', 'I', 'T', 'D', 'A', 'T', ']', 0};
  constexpr uint16_t samples = 60000;
  for (int i = 0; i < MAX_TRAKS; ++i) {
    // The length counts the two name bytes, the 32 leading bytes, the samples and two closing
    // bytes: 60036, or 0xEA84, stored low byte first. It must stay within 65535 to fit its two
    // bytes.
    const uint16_t length = static_cast<uint16_t>(2 + 32 + samples + 2);
    b.insert(b.end(), {2, static_cast<uint8_t>(60 + i), static_cast<uint8_t>(length & 0xFF),
                       static_cast<uint8_t>(length >> 8), 'X', 0});
    std::vector<uint8_t> voc(32 + samples + 2, 0);
    // As 37 is odd, 256 samples in a row take every byte value once; i * 11 shifts the sequence so
    // that the voices differ.
    for (uint32_t n = 0; n < samples; ++n)
      voc[32 + n] = static_cast<uint8_t>((n * 37 + i * 11) & 0xFF);
    b.insert(b.end(), voc.begin(), voc.end());
  }
  // A 0 stands where another record's leading 2 would be, and ends the block.
  b.push_back(0);
  return b;
}

void start(bool stereo) {
  // Static, so that the pointer given to kit_attach stays valid after this returns; the second
  // benchmark uses the same block.
  static std::vector<uint8_t> block = bench_block();
  kit_attach(block.data(), static_cast<uint32_t>(block.size()));
  dsq_setup_offline();
  cfg.tracks = MAX_TRAKS;
  cfg.stereo = stereo ? 1 : 0;
  stereo_available = 1;
  for (int i = 0; i < MAX_TRAKS; ++i) {
    // The numbers 60 + i match the records made in bench_block.
    cfg.inst_vol[60 + i] = 127;
    cfg.inst_pan[60 + i] = static_cast<int8_t>(i);
  }
}

void restart_voices() {
  for (int i = 0; i < MAX_TRAKS; ++i) {
    trak[i] = TRAK{static_cast<int16_t>(60 + i),  inst[i].sample,         inst[i].len, 0,
                   static_cast<int16_t>(100 + i), static_cast<int16_t>(i)};
  }
}

void mix(benchmark::State& state, bool stereo) {
  start(stereo);
  pattern[1].hit_ttl = 1;  // nothing to start: the voices are set up directly
  forced_pattern = 1;
  isrinfo[0] = DSQ_ISR_INFO{0, 1, 0, 0, 16, 4, pattern[1].hit};
  calcsamp_idx = 0;
  dsq_state = DSQ_FORCED_PATTERN;
  loop = 1;
  grvhdr.tempo = 100;  // 1500 frames a slice
  restart_voices();
  int64_t frames = 0;
  for ([[maybe_unused]] auto _ : state) {
    // The voices start together with equal lengths, so voice 0 running out stands for all eight.
    // Without the restart the loop would go on to time slices with nothing sounding.
    if (trak[0].len == 0) restart_voices();
    mix_slice();
    frames += samples_per_voc;
    benchmark::DoNotOptimize(outvoc_area()[0][0]);
  }
  dsq_state = DSQ_INACTIVE;
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_MixStereoEightVoices(benchmark::State& state) {
  mix(state, true);
}
void BM_MixMonoEightVoices(benchmark::State& state) {
  mix(state, false);
}

}  // namespace

BENCHMARK(BM_MixStereoEightVoices);
BENCHMARK(BM_MixMonoEightVoices);
