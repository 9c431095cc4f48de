// Own kits: a kit of 31 six-second instruments built from 44.1 kHz 16-bit stereo files (as
// grvtool kit build does it: read, mixed, resampled at very high quality, written), and the
// kernel's start-up with that kit (the file read and checked whole, the program image made and
// handed over, set-up) beside its start-up with the built-in kit.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "datastorage.h"
#include "grvkern.h"
#include "kit_build.h"
#include "kit_choice.h"
#include "kitfile.h"

namespace fs = std::filesystem;

namespace {

constexpr int INSTRUMENTS = 31;
constexpr int RATE = 44100;
constexpr int SECONDS = 6;

// The sources once per process: 31 different six-second sounds and their list.
const fs::path& sources() {
  // A static local runs its initialiser once, on the first call, so later calls only return the
  // path. The process id in the name keeps two runs at the same time in separate directories.
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("grvkit-" + std::to_string(::getpid()));
    fs::create_directories(d);
    std::ofstream list(d / "kit.txt");
    const double pi = std::acos(-1.0);
    // Interleaved stereo, 44100 * 6 * 2 = 529200 values; the buffer is refilled for each
    // instrument.
    std::vector<short> frames(static_cast<std::size_t>(RATE) * SECONDS * 2);
    for (int k = 0; k < INSTRUMENTS; ++k) {
      // Each sound has its own pitch, from 60 Hz for k = 0 to 60 + 37 * 30 = 1170 Hz for k = 30.
      const double hz = 60.0 + 37.0 * k;
      for (std::size_t i = 0; i < frames.size() / 2; ++i) {
        const double t = static_cast<double>(i) / RATE;
        // A decaying sine that stays within -1 to 1, so the scaled values below fit a short. At
        // six seconds the envelope is down to exp(-4.8), about 0.008.
        const double v = std::exp(-t * 0.8) * std::sin(2 * pi * hz * t);
        frames[2 * i] = static_cast<short>(20000 * v);
        frames[2 * i + 1] = static_cast<short>(18000 * v);
      }
      const std::string name = "s" + std::to_string(k) + ".wav";
      SF_INFO info{};
      info.samplerate = RATE;
      info.channels = 2;
      info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
      SNDFILE* sf = sf_open((d / name).c_str(), SFM_WRITE, &info);
      // The count is in frames, not values: 529200 / 2 = 264600.
      sf_writef_short(sf, frames.data(), static_cast<sf_count_t>(frames.size() / 2));
      sf_close(sf);
      // The first line reads: 35 "Inst 0" s0.wav normalize. The numbers run from 35 to 65.
      list << 35 + k << " \"Inst " << k << "\" " << name << " normalize\n";
    }
    // Leaving the lambda destroys the list's stream, which flushes and closes kit.txt before a
    // caller can read it.
    return d;
  }();
  return dir;
}

void kit_build_31_six_second(benchmark::State& state) {
  // Called ahead of the loop, so that making the sources is not timed.
  const fs::path list = sources() / "kit.txt";
  for ([[maybe_unused]] auto _ : state) {
    kitfile::Kit kit;
    std::vector<std::string> notes;
    std::string why;
    if (!kitbuild::build(list, "kit.txt", kit, notes, why)) {
      state.SkipWithError(why.c_str());
      break;
    }
    const std::vector<uint8_t> bytes = kitfile::kit_bytes(kit);
    // The temporary stream closes at the end of the statement, so the write falls within the timed
    // iteration. The file stays for the start-up benchmark below.
    std::ofstream(sources() / "built.KIT", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
}
BENCHMARK(kit_build_31_six_second)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void start_up_builtin_kit(benchmark::State& state) {
  for ([[maybe_unused]] auto _ : state) {
    kit_attach(datastorage, datastorage_len);
    benchmark::DoNotOptimize(dsq_setup_offline());
  }
}
BENCHMARK(start_up_builtin_kit)->Unit(benchmark::kMicrosecond);

void start_up_31_six_second_kit(benchmark::State& state) {
  const fs::path kit = sources() / "built.KIT";
  // The build benchmark normally leaves this file; when a filter has skipped it, the kit is built
  // here, outside the timed loop.
  if (!fs::exists(kit)) {
    kitfile::Kit k;
    std::vector<std::string> notes;
    std::string why;
    kitbuild::build(sources() / "kit.txt", "kit.txt", k, notes, why);
    const std::vector<uint8_t> b = kitfile::kit_bytes(k);
    std::ofstream(kit, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  state.counters["kit_bytes"] = static_cast<double>(fs::file_size(kit));
  for ([[maybe_unused]] auto _ : state) {
    std::string why;
    if (!kitfile::use_kit_file(kit.string(), why)) {
      state.SkipWithError(why.c_str());
      break;
    }
    benchmark::DoNotOptimize(dsq_setup_offline());
  }
  state.counters["instruments"] = inst_ttl;
}
BENCHMARK(start_up_31_six_second_kit)->Unit(benchmark::kMicrosecond);

}  // namespace
