// An input storm: tens of thousands of random clicks over the whole screen and random keys, from
// a fixed seed, on the real grovik. It must end on its own when the script does, with no report
// of the sanitizers it may run under, and every drum file it saved must load and keep the
// invariants of a drum program. It is confined to its own directory: whatever it climbs to in
// the file view, it finds nothing of the host there and changes nothing outside.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "grovik_run.h"
#include "watched_run.h"

#ifndef GRVTOOL_EXE
#error "GRVTOOL_EXE names grvtool"
#endif

namespace app_test {
namespace {

constexpr int ACTIONS = 50000;
constexpr unsigned SEED = 20240101;

// Quit (and Escape, Ctrl-Q, Ctrl-X) would end the storm at its first touch: the pointer never
// rests on the Quit button and those keys are not pressed.
bool on_quit(int x, int y) {
  return x >= 32 && x < 128 && y >= 270 && y < 286;
}

std::vector<std::string> key_names() {
  std::vector<std::string> k;
  for (char c = 33; c < 127; ++c) k.emplace_back(1, c);
  for (char c = 'a'; c <= 'z'; ++c)
    if (c != 'q' && c != 'x') k.push_back(std::string("Ctrl-") + c);
  for (const char* n : {"Enter", "Backspace", "Tab", "Space", "Up", "Down", "Left", "Right",
                        "Insert", "Delete", "Home", "End", "PgUp", "PgDn", "Plus", "Minus"})
    k.emplace_back(n);
  for (int f = 1; f <= 10; ++f) k.push_back("F" + std::to_string(f));
  return k;
}

// GROVIK_STORM_SEED=N tries another storm.
unsigned storm_seed() {
  const char* s = std::getenv("GROVIK_STORM_SEED");
  return s && *s ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : SEED;
}

std::string storm_script() {
  std::mt19937 rng(storm_seed());
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto point = [&] {
    for (;;) {
      const int x = pick(640), y = pick(350);
      if (!on_quit(x, y)) return Point{x, y};
    }
  };
  const std::vector<std::string> keys = key_names();
  Script s = on_main_screen();
  for (int i = 0; i < ACTIONS; ++i) {
    const int what = pick(100);
    if (what < 40) {
      s.click(point());
    } else if (what < 55) {
      s.click(point(), false);
    } else if (what < 88) {
      s.key(keys[static_cast<std::size_t>(pick(static_cast<int>(keys.size())))]);
    } else if (what < 93) {
      s.move(point());
    } else if (what < 98) {
      s.wait(pick(1000));
    } else {
      // Now and then a save under a name of letters and digits, so there are files to check.
      std::string name;
      for (int n = 1 + pick(8); n > 0; --n)
        name += "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"[pick(36)];
      s.click(main_button(6)).type(name).key("Enter");
    }
  }
  // Taken only if the program is still there, its interrupt points pumping the host.
  s.line("shot storm-end.png");
  return s.str();
}

std::string check_drum_file(const std::vector<uint8_t>& bytes) {
  const GrvFile f = parse_grv(bytes);
  if (!f.ok) return "not a whole drum file";
  if (std::memcmp(f.hdr.signature, "GRVKT", 6) != 0 || f.hdr.version != 1) return "header";
  if (f.hdr.pattern_ttl < 0 || f.hdr.pattern_ttl > 40) return "pattern count";
  if (f.hdr.song_ttl < 0 || f.hdr.song_ttl > 175) return "song length";
  if (f.hdr.tempo < 50 || f.hdr.tempo > 200) return "tempo";
  if (std::memchr(f.hdr.name, 0, sizeof f.hdr.name) == nullptr) return "program name";
  for (std::size_t i = 0; i < f.patterns.size(); ++i) {
    const PATTERN& p = f.patterns[i];
    const std::string at = "pattern " + std::to_string(i) + ": ";
    if (p.hit_ttl < 1 || p.hit_ttl > 64 || p.size != 50 + 6 * p.hit_ttl) return at + "size";
    if (p.slices_per_beat < 2 || p.slices_per_beat > 4 || p.dslice != 4 * p.slices_per_beat)
      return at + "resolution";
    if (std::memchr(p.name, 0, sizeof p.name) == nullptr) return at + "name";
    const HIT& end = p.hit[p.hit_ttl - 1];
    if (end.nslice != 127 || end.dslice != 127) return at + "end marker";
    for (int h = 0; h + 1 < p.hit_ttl; ++h) {
      const HIT& a = p.hit[h];
      if ((a.dslice != 8 && a.dslice != 12 && a.dslice != 16) || a.nslice >= a.dslice ||
          a.volume > 127)
        return at + "hit " + std::to_string(h);
      for (int g = h - 1; g >= 0; --g) {
        const HIT& b = p.hit[g];
        const long order = long{a.nslice} * b.dslice - long{b.nslice} * a.dslice;
        if (order < 0) return at + "hits out of order";
        if (order > 0) break;
        if (a.midicode == b.midicode) return at + "one key twice at one place";
      }
    }
  }
  for (const SONG_ENTRY& l : f.song)
    if (l.songcode == 0 && l.param >= 40) return "a song line plays no pattern";
  return "";
}

TEST_F(GrovikTest, AStormOfRandomClicksAndKeysEndsCleanlyAndSavesSoundFiles) {
  if (!can_confine_runs())
    GTEST_SKIP() << "this host cannot confine a storm to its directory (no Landlock)";
  const fs::path dir = fresh_dir();
  WatchOptions o;
  o.confined = true;
  o.timeout_s = 900;
  const Watched run = run_watched(dir, storm_script(), o);
  ASSERT_TRUE(run.confined);
  EXPECT_EQ(run.status, 0) << run.errors.substr(0, 4000);
  for (const char* report : {"runtime error", "AddressSanitizer", "LeakSanitizer", "Sanitizer"})
    EXPECT_EQ(run.errors.find(report), std::string::npos) << run.errors.substr(0, 4000);

  EXPECT_TRUE(fs::exists(dir / "storm-end.png")) << "the program did not live to the storm's end";

  int saved = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string ext = e.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!e.is_regular_file() || ext != ".GRV") continue;
    ++saved;
    std::ifstream in(e.path(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    EXPECT_EQ(check_drum_file(bytes), "") << e.path();
    const std::string cmd = "'" GRVTOOL_EXE "' info '" + e.path().string() + "' > /dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << e.path() << " does not load";
  }
  EXPECT_GE(saved, 10) << "the storm saved too few files to judge";
  const CfgFile cfg = read_cfg(dir / "GROVIK.CFG");
  ASSERT_TRUE(cfg.ok) << "no settings file at the end";
  EXPECT_EQ(std::memcmp(cfg.cfg.signature, "GRCFG", 6), 0);
}

}  // namespace
}  // namespace app_test
