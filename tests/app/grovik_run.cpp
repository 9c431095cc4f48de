/*
 * Runs the program under test as a child process driven by a script, and turns what it leaves
 * behind into values a test can check. A test builds a Script, run_grovik writes it into a
 * directory and starts the program there, and the Outcome reads shots and files back from that
 * directory. Screen positions are computed from the same grid numbers for clicking and for
 * reading, so a layout change must be made in both places. Directories from fresh_dir go into a
 * shared list that TearDown empties. The last part builds and parses drum files and settings.
 */
#include "grovik_run.h"

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "font8x8.h"
#include "graphics_adapter.h"
#include "shell_quote.h"

#ifndef GROVIK_EXE
#error "GROVIK_EXE names the program under test"
#endif

namespace app_test {

namespace {

// The top left pixel of the window's first text row; its cells are 8 by 8 pixels.
constexpr int WINDOW_X = 370, WINDOW_Y = 202;
// Palette indexes: the window's plain rows are green, its current row and lit lamps light green,
// button labels yellow.
constexpr int GREEN = 2, LIGHTGREEN = 10, YELLOW = 14;
constexpr unsigned char BULB = 236;

// The 16 colours of the EGA default palette as a shot stores them.
const std::array<uint32_t, 16>& palette_rgb() {
  // Built on the first call and kept, since read_shot consults it for each pixel.
  static const std::array<uint32_t, 16> rgb = [] {
    std::array<uint32_t, 16> a{};
    for (int i = 0; i < 16; ++i)
      a[i] = pc::EgaAdapter::ega_to_rgb(pc::EgaAdapter::DEFAULT_PALETTE[i]);
    return a;
  }();
  return rgb;
}

// Buttons are numbered row by row, xt to a row. Main button 7 has column 7 % 2 = 1 and row 7 / 2 =
// 3, so its centre is (32 + 96 + 48, 190 + 48 + 8) = (176, 246).
Point cell_centre(int x, int y, int xs, int ys, int xt, int i) {
  return {x + xs * (i % xt) + xs / 2, y + ys * (i / xt) + ys / 2};
}
Point cell_corner(int x, int y, int xs, int ys, int xt, int i) {
  return {x + xs * (i % xt), y + ys * (i / xt)};
}

using test_support::shell_quote;

}  // namespace

// An exact match: the character's pixels must have colour c and the rest of the cell must not,
// though they may have any other colour. A cell without a pixel of colour c therefore matches a
// space.
bool Shot::glyph(int x, int y, unsigned char ch, int c) const {
  for (int r = 0; r < 8; ++r)
    for (int b = 0; b < 8; ++b) {
      // The font's highest bit is the leftmost pixel.
      const bool set = (pc::font8x8[ch][r] >> (7 - b)) & 1;
      if (x + b >= W || y + r >= H) return false;
      if (set != (at(x + b, y + r) == c)) return false;
    }
  return true;
}

// Reads up to n characters drawn in colour c, with trailing spaces cut. Text in another colour
// reads as spaces and so as an empty string, which window_row and current_row rely on; a cell
// matching no character gives '?'.
std::string Shot::text(int x, int y, int n, int c) const {
  std::string s;
  for (int i = 0; i < n; ++i) {
    const int cx = x + 8 * i;
    if (cx + 8 > W) break;
    char got = '?';
    if (glyph(cx, y, ' ', c)) {
      got = ' ';
    } else {
      // The lowest code wins where characters share a shape.
      for (int ch = 1; ch < 256; ++ch)
        if (glyph(cx, y, static_cast<unsigned char>(ch), c)) {
          got = static_cast<char>(ch);
          break;
        }
    }
    s += got;
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The current row is drawn in another colour than the rest, so a row with nothing in green is read
// again in light green. A blank row is empty in both.
std::string Shot::window_row(int k) const {
  const std::string plain = text(WINDOW_X, WINDOW_Y + 8 * k, 29, GREEN);
  return plain.empty() ? text(WINDOW_X, WINDOW_Y + 8 * k, 29, LIGHTGREEN) : plain;
}

int Shot::current_row() const {
  for (int k = 0; k < 15; ++k)
    if (!text(WINDOW_X, WINDOW_Y + 8 * k, 29, LIGHTGREEN).empty()) return k;
  return -1;
}

// The label starts 26 pixels into the button: 14 characters take 112, ending at 138 of the 144
// pixel width.
std::string Shot::pattern_label(int i) const {
  const Point p = cell_corner(32, 22, 144, 16, 4, i);
  return text(p.x + 26, p.y + 5, 14, YELLOW);
}
// False for an unlit lamp too, whose bulb is not light green.
bool Shot::pattern_lamp(int i) const {
  const Point p = cell_corner(32, 22, 144, 16, 4, i);
  return glyph(p.x + 10, p.y + 5, BULB, LIGHTGREEN);
}
std::string Shot::main_label(int i) const {
  const Point p = cell_corner(32, 190, 96, 16, 2, i);
  return text(p.x + 26, p.y + 5, 8, YELLOW);
}
bool Shot::main_lamp(int i) const {
  const Point p = cell_corner(32, 190, 96, 16, 2, i);
  return glyph(p.x + 10, p.y + 5, BULB, LIGHTGREEN);
}
std::string Shot::mode_label(int i) const {
  const Point p = cell_corner(260, 190, 96, 16, 1, i);
  return text(p.x + 10, p.y + 5, 11, YELLOW);
}

// A file that is missing, unreadable or of another size gives a Shot without pixels; Outcome::shot
// reports that as a test failure.
Shot read_shot(const fs::path& png) {
  Shot shot;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) return shot;
  // Set before the buffer is sized, because PNG_IMAGE_SIZE depends on the format.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (image.width != Shot::W || image.height != Shot::H ||
      !png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return shot;
  }
  // 255 marks a pixel of no palette colour. It equals none of the indexes 0 to 15, so glyph takes
  // it for background.
  shot.colour.assign(Shot::W * Shot::H, 255);
  for (std::size_t i = 0; i < shot.colour.size(); ++i) {
    const uint32_t v =
        (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
    for (int c = 0; c < 16; ++c)
      if (palette_rgb()[c] == v) {
        shot.colour[i] = static_cast<uint8_t>(c);
        break;
      }
  }
  return shot;
}

Point pattern_button(int i) {
  return cell_centre(32, 22, 144, 16, 4, i);
}
Point main_button(int i) {
  return cell_centre(32, 190, 96, 16, 2, i);
}
Point mode_button(int i) {
  return cell_centre(260, 190, 96, 16, 1, i);
}
// The centre of a text cell: column 3, row 2 is (370 + 24 + 4, 202 + 16 + 4) = (398, 222).
Point window_cell(int column, int row) {
  return {WINDOW_X + 8 * column + 4, WINDOW_Y + 8 * row + 4};
}
Point yes_button() {
  return {290, 316};
}
Point no_button() {
  return {330, 316};
}
Point tempo_box() {
  return {86, 320};
}

// Enter leaves the opening screen, and the wait lets the main screen come up before the caller's
// first command.
Script on_main_screen() {
  Script s;
  s.key("Enter").wait(200);
  return s;
}

Script& Script::line(const std::string& s) {
  text_ += s;
  text_ += '\n';
  return *this;
}
Script& Script::click(Point p, bool left) {
  return line(std::string("click ") + (left ? "left " : "right ") + std::to_string(p.x) + " " +
              std::to_string(p.y));
}
// Like click, but with an explicit last argument of 0 where click leaves the default.
Script& Script::tap(Point p, bool left) {
  return line(std::string("click ") + (left ? "left " : "right ") + std::to_string(p.x) + " " +
              std::to_string(p.y) + " 0");
}
Script& Script::move(Point p) {
  return line("move " + std::to_string(p.x) + " " + std::to_string(p.y));
}
// Carries no position: the button goes down wherever the last move or click left the pointer.
Script& Script::press(bool left) {
  return line(left ? "press left" : "press right");
}
Script& Script::release(bool left) {
  return line(left ? "release left" : "release right");
}

// The failure is not fatal, so the test goes on with the Shot it gets.
Shot Outcome::shot(const std::string& name) const {
  Shot s = read_shot(dir / (name + ".png"));
  if (!s.ok()) ADD_FAILURE() << "no shot " << name << " in " << dir;
  return s;
}

// A missing file gives no bytes rather than an error; parse_grv then answers with ok false.
std::vector<uint8_t> Outcome::bytes(const std::string& file) const {
  std::ifstream in(dir / file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {
std::vector<fs::path>& made_dirs() {
  static std::vector<fs::path> dirs;
  return dirs;
}
}  // namespace

// A failed test's directories stay on disk. The list is cleared either way, so a later test does
// not delete them.
void GrovikTest::TearDown() {
  if (!HasFailure()) {
    std::error_code ec;
    for (const fs::path& d : made_dirs()) fs::remove_all(d, ec);
  }
  made_dirs().clear();
}

fs::path fresh_dir() {
  static std::atomic<int> serial{0};
  // The process id keeps test processes running side by side apart, the serial number the
  // directories within one. A leftover of an earlier process with the same id is removed first.
  const fs::path base = fs::temp_directory_path() /
                        ("grovik-app-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
  fs::remove_all(base);
  fs::create_directories(base);
  // Links in the temporary path are resolved, so that dos_path(dir) can be compared with the path
  // the program reports. canonical needs an existing directory, hence after the creation.
  made_dirs().push_back(fs::canonical(base));
  return made_dirs().back();
}

// An empty dir means a fresh one. A directory passed in keeps its files, so a test can prepare it
// or run in it repeatedly. The script's stream is closed by its own block, so the file is complete
// before the program starts.
Outcome run_grovik(const Script& script, const RunOptions& options, const fs::path& dir) {
  Outcome run;
  run.dir = dir.empty() ? fresh_dir() : dir;
  { std::ofstream(run.dir / "session.txt") << script.str(); }
  std::string cmd = "cd " + shell_quote(run.dir.string()) + " && env";
  std::map<std::string, std::string> env = options.env;
  // Assigned, so it overrides a value from the test, while the emplace calls below only fill in
  // what the test left out. An empty value means the variable is unset for the program, even if
  // the test's own environment has it.
  env["GROVIK_SCRIPT"] = !options.scripted        ? ""
                         : options.script.empty() ? "session.txt"
                                                  : options.script;
  env.emplace("GROVIK_KIT", "");  // the built-in kit unless a test names one
  env.emplace("SDL_VIDEODRIVER", "dummy");
  env.emplace("SDL_AUDIODRIVER", "dummy");
  if (options.capture) env["GROVIK_CAPTURE"] = options.capture_file;
  // env takes its options (the unsets) before the first setting.
  for (const auto& [k, v] : env) {
    if (v.empty()) {
      cmd.append(" -u ").append(shell_quote(k));
    }
  }
  for (const auto& [k, v] : env) {
    if (!v.empty()) {
      // Name and value are quoted as one word, so spaces in a value do not split it.
      std::string item = k;
      item.append("=").append(v);
      cmd.append(" ").append(shell_quote(item));
    }
  }
  cmd += " timeout " + std::to_string(options.timeout_s) + " " + shell_quote(GROVIK_EXE) +
         " > output.txt 2> errors.txt";
  const int rc = std::system(cmd.c_str());
  const int status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  // timeout exits with 124 when the time runs out; that becomes -1, like a shell that did not exit
  // normally.
  run.status = status == 124 ? -1 : status;
  std::ifstream out(run.dir / "output.txt");
  std::stringstream ss;
  ss << out.rdbuf();
  run.output = ss.str();
  std::ifstream err(run.dir / "errors.txt");
  std::stringstream es;
  es << err.rdbuf();
  run.errors = es.str();
  return run;
}

// Counts the frames in [from, to) where channel c differs from 128, the silence of unsigned 8-bit
// sound. A range past the end is cut.
std::size_t Capture::sounding(int c, std::size_t from, std::size_t to) const {
  std::size_t n = 0;
  for (std::size_t f = from; f < frames() && f < to; ++f) n += data[f * channels + c] != 128;
  return n;
}

// Walks the RIFF chunks, which start after the 12-byte head, and picks out "fmt " and "data".
// Anything that is not RIFF returns an untouched Capture.
Capture read_capture(const fs::path& wav) {
  Capture cap;
  std::ifstream in(wav, std::ios::binary);
  std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto u16 = [&](std::size_t o) { return b[o] | (b[o + 1] << 8); };
  auto u32 = [&](std::size_t o) { return u16(o) | (static_cast<uint32_t>(u16(o + 2)) << 16); };
  if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF") return cap;
  for (std::size_t o = 12; o + 8 <= b.size();) {
    const std::string id(b.begin() + o, b.begin() + o + 4);
    const uint32_t len = u32(o + 4);
    if (id == "fmt " && o + 24 <= b.size()) {
      cap.channels = u16(o + 10);
      cap.rate = static_cast<int>(u32(o + 12));
    } else if (id == "data") {
      // A data length that runs past the file's end is cut to the bytes there are.
      const std::size_t end = std::min<std::size_t>(b.size(), o + 8 + len);
      cap.data.assign(b.begin() + o + 8, b.begin() + end);
    }
    // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14.
    o += 8 + len + (len & 1);
  }
  return cap;
}

}  // namespace app_test

namespace app_test {

// Lays out a drum file: header, MAX_PATTERNS patterns, two bytes per song line, eight zero bytes.
// Slots missing from the map become nameless patterns with nothing but the end mark.
std::vector<uint8_t> make_grv(const std::string& name, int tempo,
                              const std::map<int, TestPattern>& patterns,
                              const std::vector<int>& song) {
  GRVHDR h{};
  // Six bytes: the five letters and their NUL.
  std::memcpy(h.signature, "GRVKT", 6);
  h.version = 1;
  std::snprintf(h.name, sizeof h.name, "%s", name.c_str());
  h.pattern_ttl = MAX_PATTERNS;
  h.song_ttl = static_cast<int16_t>(song.size());
  h.tempo = static_cast<int16_t>(tempo);
  std::vector<uint8_t> out(sizeof h);
  std::memcpy(out.data(), &h, sizeof h);
  for (int i = 0; i < MAX_PATTERNS; ++i) {
    PATTERN p{};
    p.slices_per_beat = 4;
    if (auto it = patterns.find(i); it != patterns.end()) {
      std::snprintf(p.name, sizeof p.name, "%s", it->second.name.c_str());
      p.slices_per_beat = static_cast<int16_t>(it->second.slices_per_beat);
      // The second field gets the length of four beats, 16 slices at 4 per beat, the same value as
      // dslice. Hits are written in the order given.
      for (const TestHit& t : it->second.hits)
        p.hit[p.hit_ttl++] = HIT{static_cast<uint8_t>(t.slice),
                                 static_cast<uint8_t>(4 * it->second.slices_per_beat),
                                 static_cast<uint8_t>(t.key),
                                 static_cast<uint8_t>(t.volume),
                                 0,
                                 0};
    }
    p.dslice = static_cast<int16_t>(4 * p.slices_per_beat);
    // The end mark counts as a hit, so it must be added before the size is computed.
    p.hit[p.hit_ttl++] = HIT{END_SLICE, END_SLICE, 0, 0, 0, 0};
    // 50 bytes of head and 6 per hit: two hits and the end mark make 50 + 18 = 68. Just that many
    // bytes are written, not the whole struct.
    p.size = static_cast<uint16_t>(50 + 6 * p.hit_ttl);
    const auto* b = reinterpret_cast<const uint8_t*>(&p);
    out.insert(out.end(), b, b + p.size);
  }
  for (int s : song) {
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(s));
  }
  out.insert(out.end(), 8, 0);
  return out;
}

// Replaces an existing file. The temporary stream closes at the end of the statement, before a
// caller starts the program.
void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Gives up at the first part that does not fit, leaving ok false and keeping what was read until
// then.
GrvFile parse_grv(const std::vector<uint8_t>& b) {
  GrvFile f;
  if (b.size() < sizeof f.hdr) return f;
  std::memcpy(&f.hdr, b.data(), sizeof f.hdr);
  std::size_t o = sizeof f.hdr;
  for (int i = 0; i < f.hdr.pattern_ttl; ++i) {
    PATTERN p{};
    if (o + 2 > b.size()) return f;
    const uint16_t size = static_cast<uint16_t>(b[o] | (b[o + 1] << 8));
    // A pattern must hold its 50-byte head, fit the struct it is copied into, and lie within the
    // file.
    if (size < 50 || size > sizeof p || o + size > b.size()) return f;
    std::memcpy(&p, b.data() + o, size);
    o += size;
    f.patterns.push_back(p);
  }
  for (int i = 0; i < f.hdr.song_ttl; ++i) {
    if (o + 2 > b.size()) return f;
    f.song.push_back(SONG_ENTRY{b[o], b[o + 1]});
    o += 2;
  }
  // Exactly eight bytes must be left after the song; their values are not looked at.
  f.ok = o + 8 == b.size();
  return f;
}

CfgFile read_cfg(const fs::path& path) {
  CfgFile c;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Settings have one fixed size, so a missing, short or long file leaves ok false.
  if (b.size() != sizeof c.cfg) return c;
  std::memcpy(&c.cfg, b.data(), sizeof c.cfg);
  c.ok = true;
  return c;
}

// "/tmp/a" becomes "C:\tmp\a", two characters longer than the host's path, which matters where
// tests count up to the path limit.
std::string dos_path(const fs::path& host) {
  std::string s = "C:" + host.string();
  for (char& ch : s)
    if (ch == '/') ch = '\\';
  return s;
}

}  // namespace app_test
