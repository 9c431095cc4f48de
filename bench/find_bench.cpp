// The directory search's wildcards: a long name against more and more stars, which DOS matches
// in one pass whatever their number.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dir.h"
#include "standard_pc.h"

namespace fs = std::filesystem;

namespace {

void find_with_stars(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / ("grvfind-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / std::string(60, 'a')) << "";
  pc::PcOptions o;
  o.install_card = false;
  o.environment = std::vector<std::string>{};
  o.start_dir = dir.string();
  {
    pc::Pc pc(nullptr, o);
    std::string pattern;
    for (int64_t i = 0; i < state.range(0); ++i) pattern += "*a";
    pattern += "*b";
    ffblk b;
    for ([[maybe_unused]] auto _ : state)
      benchmark::DoNotOptimize(findfirst(pattern.c_str(), &b, 0));
  }
  fs::remove_all(dir);
}
BENCHMARK(find_with_stars)->Arg(6)->Arg(8)->Arg(20);

}  // namespace
