/*
 * Turns the text of a drum program into the bytes of a drum-file image, or throws SourceError at
 * the first thing it cannot accept. compile_program reads the text line by line and hands each row
 * of cells to parse_row, which adds the row's hits to the pattern opened last. Output starts only
 * after the whole source has been read and checked. Then the header, every pattern slot and the
 * song are appended field by field, with sizes taken from the structs of grvtypes.h.
 */
#include "program.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>

#include "grvtypes.h"

namespace kitgen {

namespace {

// The stored volumes of the built-in programs stay audible.
constexpr int kMinVolume = 21;
constexpr int kMaxVolume = 127;
// One byte less than the field, so that put_text still has a zero to end the longest name with.
constexpr size_t kPatternNameMax = sizeof(PATTERN::name) - 1;
constexpr size_t kProgramNameMax = sizeof(GRVHDR::name) - 1;

struct Hit {
  int slice;
  int row;
  int key;
  int volume;
};

struct Pattern {
  bool defined = false;
  std::string name;
  int slices_per_beat = 4;
  std::vector<Hit> hits;
  std::vector<int> keys;
};

// The pattern view's volume character for a volume, by the code page 437 code.
int volchar(int vol) {
  static const int volstr[] = {249, 176, 177, 178};
  // 127 has to leave here, since (127 + 1) / 32 = 4 lies past the end of the table.
  if (vol >= 127) return 219;
  // Without this test a quiet hit would show as an empty cell: (21 + 1) / 32 = 0. From 32 on the
  // table decides, so 62 still gives 176, 63 gives 177 and 95 gives 178.
  if (vol > 0 && vol < 32) return 176;
  return volstr[(vol + 1) / 32];
}

// Carries the source name and the current line number into every error message. The name is held
// by reference and must outlive the parser.
struct Parser {
  const std::string& source;
  int line_no = 0;

  [[noreturn]] void fail(const std::string& what) const {
    throw SourceError(source + ":" + std::to_string(line_no) + ": " + what);
  }

  // Both limits are allowed values. Text after the number stays in the stream, so a caller that
  // expects the line to end there must call no_more.
  int number(std::istringstream& in, const char* what, int lo, int hi) const {
    long v = 0;
    if (!(in >> v)) fail(std::string("expected ") + what);
    if (v < lo || v > hi) {
      fail(std::string(what) + " " + std::to_string(v) + " outside " + std::to_string(lo) + ".." +
           std::to_string(hi));
    }
    return static_cast<int>(v);
  }

  // max_len counts bytes, so a character that UTF-8 encodes in two bytes uses up two.
  std::string quoted(std::istringstream& in, size_t max_len) const {
    char c = 0;
    if (!(in >> c) || c != '"') fail("expected a name in double quotes");
    std::string s;
    while (in.get(c) && c != '"') s += c;
    if (c != '"') fail("name without its closing quote");
    if (s.size() > max_len) fail("name \"" + s + "\" longer than " + std::to_string(max_len));
    return s;
  }

  void no_more(std::istringstream& in) const {
    std::string rest;
    if (in >> rest) fail("unexpected \"" + rest + "\"");
  }
};

// Decodes one UTF-8 character at s[i], moving i past it; returns the code point or -1.
int32_t next_code_point(const std::string& s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  // The high bits of the first byte give the length. '░' is E2 96 91: three bytes, E2 leaves 2,
  // adding 96 makes 0x96, and adding 91 makes 0x2591.
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    // Malformed input moves i by a single byte, so a caller's loop still makes progress.
    ++i;
    return -1;
  }
  int32_t cp = len == 1 ? b : b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c >> 6) != 2) {
      ++i;
      return -1;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += len;
  return cp;
}

// Volume character (code page 437) of a cell, 0 for an empty cell, -1 for anything else.
int cell_char(int32_t cp) {
  switch (cp) {
    case '.':
    case 0x00B7:  // middle dot
    case 0x2219:  // bullet operator, the pattern view's empty cell
      return 0;
    case 0x2591:
      return 176;
    case 0x2592:
      return 177;
    case 0x2593:
      return 178;
    case 0x2588:
      return 219;
    default:
      return -1;
  }
}

// Each result maps back to the same character in volchar, so hits without given volumes pass the
// check in parse_row.
int default_volume(int ch) {
  switch (ch) {
    case 176:
      return 31;
    case 177:
      return 63;
    case 178:
      return 95;
    default:
      return 127;
  }
}

void parse_row(const Parser& p, const std::string& line, Pattern& pat, int row) {
  std::istringstream in(line);
  int key = p.number(in, "key", 0, 127);
  if (std::find(pat.keys.begin(), pat.keys.end(), key) != pat.keys.end()) {
    p.fail("key " + std::to_string(key) + " has a second row in this pattern");
  }
  pat.keys.push_back(key);
  // The first and last bar enclose the cells, and bars between them are skipped as separators.
  // Text between the key and the first bar is not examined.
  size_t open = line.find('|');
  size_t close = line.rfind('|');
  if (open == std::string::npos || close == open) p.fail("row without its cells between bars");

  std::vector<std::pair<int, int>> cells;  // slice, volume character
  int slice = 0;
  for (size_t i = open + 1; i < close;) {
    int32_t cp = next_code_point(line, i);
    if (cp == '|' || cp == ' ') continue;
    int ch = cell_char(cp);
    if (ch < 0) p.fail("cell " + std::to_string(slice) + " is not a volume character");
    if (ch > 0) cells.emplace_back(slice, ch);
    ++slice;
  }
  // A pattern spans four beats, so 4 slices per beat need 16 cells and 3 need 12.
  const int dslice = 4 * pat.slices_per_beat;
  if (slice != dslice) {
    p.fail("row has " + std::to_string(slice) + " cells, the pattern " + std::to_string(dslice));
  }

  std::istringstream vols(line.substr(close + 1));
  std::vector<int> given;
  long v = 0;
  while (vols >> v) given.push_back(static_cast<int>(v));
  // A word among the volumes stops the extraction before the end of the line, which leaves eof()
  // unset.
  if (!vols.eof()) p.fail("volumes after the row must be numbers");
  if (!given.empty() && given.size() != cells.size()) {
    p.fail("row has " + std::to_string(cells.size()) + " hits but " + std::to_string(given.size()) +
           " volumes");
  }
  for (size_t k = 0; k < cells.size(); ++k) {
    int vol = given.empty() ? default_volume(cells[k].second) : given[k];
    // This range check must precede volchar, whose table has no entry for a negative volume.
    if (vol < kMinVolume || vol > kMaxVolume) {
      p.fail("volume " + std::to_string(vol) + " outside " + std::to_string(kMinVolume) + ".." +
             std::to_string(kMaxVolume));
    }
    // Keeps the picture and the numbers in step: 70 is accepted under '▒', because (70 + 1) / 32 =
    // 2, but refused under '░'.
    if (volchar(vol) != cells[k].second) {
      p.fail("volume " + std::to_string(vol) + " does not show as the character of slice " +
             std::to_string(cells[k].first));
    }
    pat.hits.push_back({cells[k].first, row, key, vol});
  }
}

// Low byte first: 300 is stored as 2C 01.
void put16(std::vector<uint8_t>& out, int v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void put_text(std::vector<uint8_t>& out, const std::string& s, size_t field) {
  for (size_t i = 0; i < field; ++i) out.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}

}  // namespace

std::vector<uint8_t> compile_program(const std::string& text, const std::string& source) {
  Parser p{source};
  bool have_name = false;
  std::string name;
  int tempo = 0;
  std::vector<int> song;
  std::array<Pattern, MAX_PATTERNS> pats;
  // Points into pats, a fixed array whose elements never move. Rows go to this pattern until
  // another pattern line replaces it.
  Pattern* cur = nullptr;
  int row = 0;

  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    ++p.line_no;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream in(line);
    std::string word;
    if (!(in >> word) || word[0] == '#') continue;
    if (word == "program") {
      if (have_name) p.fail("second program line");
      name = p.quoted(in, kProgramNameMax);
      have_name = true;
      p.no_more(in);
    } else if (word == "tempo") {
      // Zero can stand for "not seen yet" because accepted tempos start at 50.
      if (tempo) p.fail("second tempo line");
      tempo = p.number(in, "tempo", 50, 200);
      p.no_more(in);
    } else if (word == "song") {
      int n = 0;
      while (!(in >> std::ws).eof()) {
        song.push_back(p.number(in, "song pattern", 0, MAX_PATTERNS - 1));
        ++n;
      }
      if (n == 0) p.fail("song line without patterns");
      if (song.size() > MAX_SONG_LINES) p.fail("more than 175 song lines");
    } else if (word == "pattern") {
      // Starts at 1 because slot 0 is filled in below, while a song line may name 0.
      int idx = p.number(in, "pattern number", 1, MAX_PATTERNS - 1);
      if (pats[idx].defined) p.fail("pattern " + std::to_string(idx) + " given twice");
      cur = &pats[idx];
      cur->defined = true;
      cur->name = p.quoted(in, kPatternNameMax);
      cur->slices_per_beat = p.number(in, "slices per beat", 2, 4);
      p.no_more(in);
      row = 0;
    } else if (word[0] >= '0' && word[0] <= '9') {
      if (!cur) p.fail("row before any pattern");
      parse_row(p, line, *cur, row++);
      // One place of MAX_HITS is kept for the end record.
      if (cur->hits.size() > MAX_HITS - 1) p.fail("pattern holds more than 63 hits");
    } else {
      p.fail("unknown statement \"" + word + "\"");
    }
  }
  p.line_no = 0;
  if (!have_name) p.fail("no program line");
  if (!tempo) p.fail("no tempo line");

  pats[0].defined = true;
  pats[0].name = "REST";
  pats[0].hits.clear();

  std::vector<uint8_t> out;
  put_text(out, "GRVKT", 6);
  put16(out, 1);
  put_text(out, name, sizeof(GRVHDR::name));
  put16(out, MAX_PATTERNS);
  put16(out, static_cast<int>(song.size()));
  put16(out, tempo);
  put_text(out, "", sizeof(GRVHDR::spare));

  for (Pattern& pat : pats) {
    // Hits arrive row by row but are stored by slice. The stable sort keeps row order within a
    // slice, so the same source gives the same bytes.
    std::stable_sort(pat.hits.begin(), pat.hits.end(),
                     [](const Hit& a, const Hit& b) { return a.slice < b.slice; });
    const int dslice = 4 * pat.slices_per_beat;
    // Counts the end record too, so a pattern without hits, including a slot the source never
    // defined, has a count of 1.
    const int hit_ttl = static_cast<int>(pat.hits.size()) + 1;
    // The length must agree with the bytes appended below, where each hit takes six. Three hits
    // give hit_ttl 4, hence 24 bytes after the pattern's fixed part.
    put16(out, static_cast<int>(offsetof(PATTERN, hit)) + hit_ttl * static_cast<int>(sizeof(HIT)));
    put_text(out, pat.name, sizeof(PATTERN::name));
    put16(out, 0);
    put16(out, pat.slices_per_beat);
    put16(out, dslice);
    put16(out, hit_ttl);
    put_text(out, "", sizeof(PATTERN::spare));
    for (const Hit& h : pat.hits) {
      out.insert(out.end(), {static_cast<uint8_t>(h.slice), static_cast<uint8_t>(dslice),
                             static_cast<uint8_t>(h.key), static_cast<uint8_t>(h.volume), 0, 0});
    }
    out.insert(out.end(), {END_SLICE, END_SLICE, 0, 0, 0, 0});
  }
  for (int s : song) out.insert(out.end(), {0, static_cast<uint8_t>(s)});
  put_text(out, "", 8);
  return out;
}

}  // namespace kitgen
