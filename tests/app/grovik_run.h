// Runs the real grovik on the scripted host, each run in a fresh current directory of its own,
// and reads back what it drew (the script's shots), played (the capture) and wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace app_test {

namespace fs = std::filesystem;

// A shot: the screen as EGA colour numbers, 640 x 350.
struct Shot {
  static constexpr int W = 640, H = 350;
  std::vector<uint8_t> colour;
  bool ok() const { return colour.size() == std::size_t{W} * H; }
  int at(int x, int y) const {
    if (!ok() || x < 0 || y < 0 || x >= W || y >= H) return 255;
    return colour[static_cast<std::size_t>(y) * W + static_cast<std::size_t>(x)];
  }
  // The characters of the 8 x 8 font drawn in colour c from (x, y), n cells; a cell that holds
  // no glyph of the font reads '?', an empty one ' '. Trailing blanks are dropped.
  std::string text(int x, int y, int n, int c) const;
  // Whether glyph ch is drawn in colour c at (x, y).
  bool glyph(int x, int y, unsigned char ch, int c) const;

  // Where the drum machine draws.
  std::string message() const { return text(35, 295, 40, 10); }
  std::string window_header() const { return text(370, 194, 30, 14); }
  // Row k of the program window in its ordinary or its current-line colour.
  std::string window_row(int k) const;
  // The row highlighted as the current line; -1 for none.
  int current_row() const;
  std::string pattern_label(int i) const;
  bool pattern_lamp(int i) const;
  std::string main_label(int i) const;
  bool main_lamp(int i) const;
  std::string mode_label(int i) const;
  std::string yesno_label(int i) const { return text(270 + 40 * i + 10, 313, 3, 14); }
  std::string tempo() const { return text(75, 312, 3, 2); }
};

Shot read_shot(const fs::path& png);

// The centre of a cell of a screen region: pattern buttons, main buttons, mode buttons, the
// program window's character cells, YES and NO.
struct Point {
  int x, y;
};
Point pattern_button(int i);
Point main_button(int i);
Point mode_button(int i);
Point window_cell(int column, int row);
Point yes_button();
Point no_button();
Point tempo_box();

// A script in the scripted host's language, built line by line.
class Script {
 public:
  Script& line(const std::string& s);
  Script& key(const std::string& name) { return line("key " + name); }
  Script& type(const std::string& text) { return line("type " + text); }
  Script& wait(int ms) { return line("wait " + std::to_string(ms)); }
  Script& click(Point p, bool left = true);
  // A click with no hold: the press and the release reach the PC together.
  Script& tap(Point p, bool left = true);
  Script& move(Point p);
  Script& press(bool left = true);
  Script& release(bool left = true);
  // Parks the pointer in the bottom corner, outside every region, and writes NAME.png.
  Script& shot(const std::string& name) {
    return line("move 636 346").line("shot " + name + ".png");
  }
  // Clicks at p, pressed for `ms` milliseconds before the release.
  Script& hold(Point p, int ms, bool left = true) {
    return move(p).press(left).wait(ms).release(left);
  }
  // A key pressed with the pointer resting on p.
  Script& key_at(Point p, const std::string& name) { return move(p).key(name); }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

// A script that has passed the intro screen and waits on the main screen.
Script on_main_screen();

struct RunOptions {
  std::map<std::string, std::string> env;  // added to the child's environment ("" unsets)
  bool capture = false;                    // GROVIK_CAPTURE=capture.wav
  std::string capture_file = "capture.wav";
  std::string script;    // GROVIK_SCRIPT names this file instead of the script
  bool scripted = true;  // false: the SDL host, with no script
  int timeout_s = 120;
};

struct Outcome {
  fs::path dir;        // the run's current directory, with everything it wrote
  int status = -1;     // exit status; -1 when it did not end on its own
  std::string output;  // standard output: the console
  std::string errors;  // standard error: the PC's own reports
  // A shot the script took; a missing one fails the test.
  Shot shot(const std::string& name) const;
  bool has(const std::string& file) const { return fs::exists(dir / file); }
  std::vector<uint8_t> bytes(const std::string& file) const;
};

// A fresh directory for a run; files can be placed in it before the run.
fs::path fresh_dir();

// Removes the directories of a test's runs when it passed; a failed test's are kept to look at.
class GrovikTest : public ::testing::Test {
 protected:
  void TearDown() override;
};
Outcome run_grovik(const Script& script, const RunOptions& options = {}, const fs::path& dir = {});

// The capture: 8-bit unsigned stereo frames, left then right.
struct Capture {
  int channels = 0, rate = 0;
  std::vector<uint8_t> data;
  std::size_t frames() const { return channels > 0 ? data.size() / channels : 0; }
  // Frames whose channel c differs from the silent 128.
  std::size_t sounding(int c, std::size_t from = 0, std::size_t to = SIZE_MAX) const;
};
Capture read_capture(const fs::path& wav);

}  // namespace app_test

#include "grvtypes.h"

namespace app_test {

// Drum files written by hand from their documented layout, and read back.
struct TestHit {
  int slice, key, volume;
};
struct TestPattern {
  std::string name;
  int slices_per_beat = 4;
  std::vector<TestHit> hits;  // in time order
};
std::vector<uint8_t> make_grv(const std::string& name, int tempo,
                              const std::map<int, TestPattern>& patterns,
                              const std::vector<int>& song);
void write_file(const fs::path& path, const std::vector<uint8_t>& bytes);

struct GrvFile {
  bool ok = false;
  GRVHDR hdr{};
  std::vector<PATTERN> patterns;
  std::vector<SONG_ENTRY> song;
};
GrvFile parse_grv(const std::vector<uint8_t>& bytes);

// GROVIK.CFG as written at shut-down; ok false when it is missing or short.
struct CfgFile {
  bool ok = false;
  GRVCFG cfg{};
};
CfgFile read_cfg(const fs::path& path);

// C:\... for a host directory.
std::string dos_path(const fs::path& host);

}  // namespace app_test
