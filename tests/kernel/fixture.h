// Hand-made storage blocks and drum files, written from the documented byte layouts (not from
// the kernel's records), and a test base that sets the kernel up over the sound double.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dos_services.h"

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, int v);

// A storage block: "[KITDAT]", NUL, records, end byte.
struct BlockBuilder {
  BlockBuilder();
  Bytes bytes;
  void record(uint8_t type, uint8_t key, const Bytes& payload);
  void program(uint8_t key, const Bytes& image) { record(1, key, image); }
  // An instrument: its name and a VOC file around the unsigned samples (the last is not played).
  void instrument(uint8_t key, const std::string& name, const Bytes& samples);
  Bytes finish() const;
};

struct FileHit {
  int nslice, dslice, key, volume;
};

struct FilePattern {
  explicit FilePattern(std::string n = "", int spb = 4, std::vector<FileHit> h = {})
      : name(std::move(n)), slices_per_beat(spb), hits(std::move(h)) {}
  std::string name;
  int slices_per_beat = 4;
  std::vector<FileHit> hits;
  // Damage, for the refusal tests (-1: as it should be).
  int size = -1, hit_ttl = -1, dslice = -1;
  bool no_marker = false;
};

struct FileProgram {
  explicit FileProgram(std::string n = "", int t = 100) : name(std::move(n)), tempo(t) {}
  std::string name;
  int tempo = 100;
  int version = 1;
  int pattern_ttl = 40;
  std::optional<int> song_ttl;            // none: the number of song lines
  std::vector<FilePattern> patterns;      // the first ones; the rest up to pattern_ttl are empty
  std::vector<std::pair<int, int>> song;  // songcode, param
};

Bytes drum_file(const FileProgram& p);
void write_file(const std::filesystem::path& path, const Bytes& bytes);
Bytes read_file(const std::filesystem::path& path);

// The small kit most tests use (7 instruments, in this order: bass, snare, closed and open
// hi-hat, ride, claps, stick); each instrument holds one sample value over its whole length.
// clang-format off
inline constexpr uint8_t KEY_BASS = 35, KEY_SNARE = 38, KEY_HH_C = 42, KEY_HH_O = 46,
                         KEY_RIDE = 51, KEY_NEG = 39, KEY_STICK = 37;
// clang-format on
Bytes small_kit(const Bytes& intro = {}, const Bytes& deflt = {}, const Bytes& bye = {});

// Every kernel test: its own current directory (GROVIK.CFG lives there), the host's and DOS's,
// on a machine with DOS alone; the sound double reset, a block attached and the kernel set up
// over the double.
class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Attaches `block` and runs dsq_setup; returns its result.
  int setup_with(const Bytes& block);
  Bytes block_;
  std::filesystem::path dir_;
  std::filesystem::path old_dir_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<pc::Dos> dos_;
};

// Writes pattern `idx` straight into the table: resolution and hits in the order given.
void set_pattern(int idx, int slices_per_beat, const std::vector<FileHit>& hits);
// A song of the given (songcode, pattern) lines.
void set_song(const std::vector<std::pair<int, int>>& lines);
