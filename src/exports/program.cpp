/*
 * Compiles the text of a pattern grid into the bytes of a drum file: header, pattern records, song
 * lines, closing zeros. compile_program reads the text line by line, filling an array of patterns
 * and the song; rows and order lines go to the pattern opened last. A Parser carries the source
 * name, the line number and the rule set through it all, and its fail methods throw SourceError,
 * so bad text yields no bytes. Order lines are only noted while reading, since they may stand
 * before their rows; arrange applies them when each pattern is written.
 */
#include "program.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <sstream>

#include "grid_chars.h"
#include "grvtypes.h"

namespace kitgen {

namespace {

// The stored volumes of the built-in programs stay audible.
constexpr int kKitMinVolume = 21;
constexpr int kMaxVolume = 127;
// One byte less than the field, so that a name of full length still ends in a zero.
constexpr size_t kPatternNameMax = sizeof(PATTERN::name) - 1;
constexpr size_t kProgramNameMax = sizeof(GRVHDR::name) - 1;

struct Hit {
  int nslice;
  int dslice;  // the count it is stored against
  int row;
  int key;
  int volume;
};

// <0 when a lies before b, 0 at the same place, >0 after.
int compare_position(int n1, int d1, int n2, int d2) {
  // Places are fractions of a pattern, compared by cross-multiplying so that nothing is rounded: 2
  // of 8 against 4 of 16 gives 2*16 - 4*8 = 0, the same place.
  return n1 * d2 - n2 * d1;
}

// An order line as read. Its line number is kept because its keys are checked against the hits
// only after the whole text is read.
struct Order {
  int line_no;
  int nslice, dslice;
  std::vector<int> keys;
};

struct Pattern {
  bool defined = false;
  int line_no = 0;
  std::string name;
  int slices_per_beat = 4;
  std::vector<Hit> hits;
  // One entry for each row read, kept to find a second row of the same key.
  std::vector<std::pair<int, int>> rows;  // key, cells
  std::vector<Order> orders;
};

// Holds the source name by reference, so the string must outlive the parser. The caller moves
// line_no on; the fail methods report whatever it holds.
struct Parser {
  const std::string& source;
  GridFor rules;
  int line_no = 0;

  bool file() const { return rules == GridFor::drum_file; }
  int min_volume() const { return file() ? 0 : kKitMinVolume; }
  // A drum file may use any key that fits the stored byte; built-in programs stay within 0..127.
  int max_key() const { return file() ? 255 : 127; }

  [[noreturn]] void fail(const std::string& what) const { fail_at(line_no, what); }
  [[noreturn]] void fail_at(int line, const std::string& what) const {
    throw SourceError(source + ":" + std::to_string(line) + ": " + what);
  }

  static std::string range(int lo, int hi) {
    return std::to_string(lo) + ".." + std::to_string(hi);
  }

  [[noreturn]] void fail_col(int column, const std::string& what) const {
    throw SourceError(source + ":" + std::to_string(line_no) + ":" + std::to_string(column) + ": " +
                      what);
  }

  // A whole number at the stream's place; `base` is the column of the stream's first character.
  // One past the range is refused as it is written, never cut to fit.
  int number(std::istringstream& in, const char* what, int lo, int hi, int base = 1) const {
    in >> std::ws;
    // tellg gives -1 when the stream is at its end; the column then falls back to the first one.
    const std::streamoff at = in.tellg();
    const int column = base + static_cast<int>(at < 0 ? 0 : at);
    std::string digits;
    const bool signed_ = in.peek() == '-' || in.peek() == '+';
    if (signed_) digits += static_cast<char>(in.get());
    while (std::isdigit(in.peek()) != 0) digits += static_cast<char>(in.get());
    // A sign alone is no number: the digits must be longer than the sign.
    if (digits.size() == (signed_ ? 1u : 0u)) fail_col(column, std::string("expected ") + what);
    const bool negative = digits[0] == '-';
    long long v = 0;
    bool too_far = false;
    for (const char c : digits) {
      if (c == '-' || c == '+') continue;
      v = v * 10 + (c - '0');
      // Stopping here keeps v from overflowing however many digits are written; digits still holds
      // them all for the message.
      if (v > 1000000000LL) too_far = true;
      if (too_far) break;
    }
    if (negative) v = -v;
    if (too_far || v < lo || v > hi) {
      fail_col(column, std::string(what) + " " + digits + " outside " + range(lo, hi));
    }
    return static_cast<int>(v);
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }

  // A name in double quotes, with its escapes: the bytes of its field before the padding.
  std::string quoted(std::istringstream& in, size_t max_len) const {
    // The extraction skips blanks before the opening quote; the reads after it use get, which
    // keeps the blanks inside the name.
    char c = 0;
    if (!(in >> c) || c != '"') fail("expected a name in double quotes");
    std::string s;
    bool closed = false;
    while (in.get(c)) {
      if (c == '"') {
        closed = true;
        break;
      }
      if (c != '\\') {
        s += c;
        continue;
      }
      char e = 0;
      if (!in.get(e)) break;
      if (e == '"' || e == '\\') {
        s += e;
      } else if (e == 'x') {
        char h1 = 0, h2 = 0;
        if (!in.get(h1) || !in.get(h2) || hex_digit(h1) < 0 || hex_digit(h2) < 0) {
          fail("\\x in a name takes two hexadecimal digits");
        }
        // Two digits make one byte: \x41 gives 4 * 16 + 1 = 65, the letter A. \x00 is accepted too
        // and puts a zero byte into the name.
        s += static_cast<char>(hex_digit(h1) * 16 + hex_digit(h2));
      } else {
        fail(std::string("unknown escape \\") + e + " in a name (\\\", \\\\ or \\xHH)");
      }
    }
    if (!closed) fail("name without its closing quote");
    // Counted in bytes after the escapes are resolved, so \x41 counts as one and a UTF-8 character
    // as each of its bytes.
    if (s.size() > max_len) fail("name \"" + s + "\" longer than " + std::to_string(max_len));
    return s;
  }

  void no_more(std::istringstream& in) const {
    std::string rest;
    if (in >> rest) fail("unexpected \"" + rest + "\"");
  }

  // A place in a pattern of `dslice` slices: N, or N/D for slice N of D.
  void position(const std::string& word, int dslice, int& n, int& d) const {
    const size_t slash = word.find('/');
    // Without a slash, substr takes the whole word and the pattern's own count stays in dv: in a
    // pattern of 16 slices, 3 means 3 of 16, while 3/8 means 3 of 8.
    std::istringstream num(word.substr(0, slash));
    long nv = -1;
    long dv = dslice;
    // Reaching the end of the piece is part of the test, so a number with something behind it,
    // such as 3a, is refused.
    bool ok = static_cast<bool>(num >> nv) && num.eof();
    if (slash != std::string::npos) {
      std::istringstream den(word.substr(slash + 1));
      ok = ok && (den >> dv) && den.eof();
    }
    if (!ok) fail("\"" + word + "\" is not a place (N, or N/D for slice N of D)");
    if (dv != 8 && dv != 12 && dv != 16) fail("a place counts against 8, 12 or 16 slices");
    if (nv < 0 || nv >= dv)
      fail("slice " + std::to_string(nv) + " outside 0.." + std::to_string(dv - 1));
    n = static_cast<int>(nv);
    d = static_cast<int>(dv);
  }
};

// Decodes one UTF-8 character at s[i], moving i past it; returns the code point or -1.
int32_t next_code_point(const std::string& s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  // The top bits of the first byte give the length. A stray continuation byte or a character cut
  // off by the end of the string yields -1 and moves on one byte, so the caller's loop still
  // advances.
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return -1;
  }
  // The mask drops the length bits of the first byte. For E2 96 88 it leaves 2; adding six bits
  // from each further byte gives 0x96, then 0x2588, the full block.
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

// Volume character (code page 437) of a cell, kZeroCell for a hit of volume 0, 0 for an empty
// cell, -1 for anything else. The ASCII forms are for grids typed on any keyboard.
int cell_char(int32_t cp) {
  switch (cp) {
    case '.':
    case '-':
    case 0x00B7:  // middle dot
    case 0x2219:  // bullet operator, the pattern view's empty cell
      return 0;
    case '0':
      return kZeroCell;
    case '1':
    case 0x2591:
      return kLightChar;
    case '2':
    case 0x2592:
      return kMediumChar;
    case '3':
    case 0x2593:
      return kDarkChar;
    case '4':
    case 'x':
    case 'X':
    case 0x2588:
      return kFullChar;
    default:
      return -1;
  }
}

// The characters before byte `at` of a line: its column, counted from 1, is one more.
int chars_before(const std::string& line, size_t at) {
  int n = 0;
  for (size_t i = 0; i < at && i < line.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so a block character of
    // three bytes takes one column.
    n += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 ? 1 : 0;
  }
  return n;
}

std::string cells_allowed(bool file) {
  return std::string(
             "a cell holds . or - (nothing), 1 2 3 4 or \u2591 \u2592 \u2593 \u2588 (31, 63, ") +
         "95, 127), x or X (127)" + (file ? ", or 0 (a hit of volume 0)" : "");
}

// Reads one row: the key, the cells between the first and last bar, then the volumes. The cells
// and bars are collected and checked first, and hits are added to the pattern at the end, when the
// number of cells is known.
void parse_row(const Parser& p, const std::string& line, Pattern& pat, int row) {
  std::istringstream in(line);
  int key = p.number(in, "key", 0, p.max_key());
  // What stands between the key and the first bar is passed over, which leaves room for a label; a
  // bar inside a label would be taken for the start of the cells.
  size_t open = line.find('|');
  size_t close = line.rfind('|');
  if (open == std::string::npos || close == open) p.fail("row without its cells between bars");

  std::vector<std::pair<int, int>> cells;  // slice, volume character
  std::vector<std::pair<int, int>> bars;   // cells before an inner bar, its column
  int slice = 0;
  for (size_t i = open + 1; i < close;) {
    const size_t at = i;
    int32_t cp = next_code_point(line, i);
    if (cp == ' ') continue;
    const int column = chars_before(line, at) + 1;
    if (cp == '|') {
      // Only the number of cells so far is noted; whether the bar stands at a beat can be told
      // only once the row's length is known.
      bars.emplace_back(slice, column);
      continue;
    }
    int ch = cell_char(cp);
    if (ch < 0 || (ch == kZeroCell && !p.file())) {
      p.fail_col(column, "cell " + std::to_string(slice + 1) + " holds \"" +
                             line.substr(at, i - at) + "\"; " + cells_allowed(p.file()));
    }
    // Empty cells still advance slice, so a hit keeps its true place in the row.
    if (ch > 0) cells.emplace_back(slice, ch);
    ++slice;
  }
  const int dslice = 4 * pat.slices_per_beat;
  const int close_column = chars_before(line, close) + 1;
  // Only volumes follow the closing bar: cells there are a row without its closing bar.
  const size_t after = line.find_first_not_of(' ', close + 1);
  if (after != std::string::npos && std::isdigit(static_cast<unsigned char>(line[after])) == 0 &&
      line[after] != '-' && line[after] != '+') {
    p.fail_col(chars_before(line, after) + 1, "cells after the last bar: a row ends with a bar");
  }
  // A built-in program's row must have the cells its pattern declares. A drum file's row may count
  // 8, 12 or 16 whatever the pattern says, since each hit is stored with its own count.
  if (!p.file() && slice != dslice) {
    p.fail_col(close_column, "row has " + std::to_string(slice) + " cells; its pattern has " +
                                 std::to_string(dslice) + " (" +
                                 std::to_string(pat.slices_per_beat) + " a beat)");
  }
  if (p.file() && slice != 8 && slice != 12 && slice != 16) {
    p.fail_col(close_column,
               "row has " + std::to_string(slice) + " cells, not 8, 12 or 16 (2, 3 or 4 a beat)");
  }
  // A bar where each beat ends, and nowhere else.
  const int per_beat = slice / 4;
  // With 16 cells a beat is 4, so the inner bars must come after cells 4, 8 and 12; a bar after 5,
  // or a fourth inner bar, is refused.
  for (size_t b = 0; b < bars.size(); ++b) {
    if (b >= 3 || bars[b].first != per_beat * static_cast<int>(b + 1)) {
      p.fail_col(bars[b].second, "a bar after cell " + std::to_string(bars[b].first) +
                                     ", inside a beat: a bar stands after every " +
                                     std::to_string(per_beat) + " cells (one beat)");
    }
  }
  if (bars.size() != 3) {
    p.fail_col(close_column,
               "no bar where beat " + std::to_string(bars.size() + 1) + " ends (after cell " +
                   std::to_string(per_beat * static_cast<int>(bars.size() + 1)) +
                   "): a bar stands after every " + std::to_string(per_beat) + " cells (one beat)");
  }
  // In a drum file a key may have one row for each cell count, as hits against 8 and against 12
  // cannot share a row; otherwise one row is all it gets.
  for (const auto& [k, count] : pat.rows) {
    if (k == key && (!p.file() || count == slice)) {
      p.fail("key " + std::to_string(key) + " has a second row" +
             (p.file() ? " of " + std::to_string(slice) + " cells" : std::string()) +
             " in this pattern");
    }
  }
  pat.rows.emplace_back(key, slice);

  std::istringstream vols(line.substr(close + 1));
  const int vols_base = close_column + 1;
  std::vector<int> given;
  while (!(vols >> std::ws).eof())
    given.push_back(p.number(vols, "volume", p.min_volume(), kMaxVolume, vols_base));
  // Volumes are given for every hit of the row or for none; empty cells take no volume.
  if (!given.empty() && given.size() != cells.size()) {
    p.fail("row has " + std::to_string(cells.size()) + " hits but " + std::to_string(given.size()) +
           " volumes");
  }
  for (size_t k = 0; k < cells.size(); ++k) {
    const int ch = cells[k].second;
    int vol = given.empty() ? default_volume(ch) : given[k];
    if (vol < p.min_volume() || vol > kMaxVolume) {
      p.fail("volume " + std::to_string(vol) + " outside " +
             Parser::range(p.min_volume(), kMaxVolume));
    }
    // The character drawn must be the one the volume shows as, so the picture and the numbers
    // cannot disagree; a zero cell takes volume 0 alone.
    if (ch == kZeroCell ? vol != 0 : volchar(vol) != ch) {
      p.fail("volume " + std::to_string(vol) + " does not show as the character of cell " +
             std::to_string(cells[k].first + 1));
    }
    // Rows of different counts can meet at one place: cell 3 of 8 and cell 5 of 16 are slices 2/8
    // and 4/16. Refusing the second keeps the keys at any place distinct, which lets an order line
    // name hits by key.
    for (const Hit& h : pat.hits) {
      if (h.key == key && compare_position(h.nslice, h.dslice, cells[k].first, slice) == 0) {
        p.fail("key " + std::to_string(key) + " has a hit in cell " +
               std::to_string(cells[k].first + 1) + " of " + std::to_string(slice) +
               " in another row already");
      }
    }
    pat.hits.push_back({cells[k].first, slice, row, key, vol});
  }
}

void parse_order(const Parser& p, std::istringstream& in, Pattern& pat) {
  std::string where;
  if (!(in >> where)) p.fail("order takes a place and the keys of its hits");
  Order o{p.line_no, 0, 0, {}};
  p.position(where, 4 * pat.slices_per_beat, o.nslice, o.dslice);
  while (!(in >> std::ws).eof()) {
    const int key = p.number(in, "key", 0, p.max_key());
    if (std::find(o.keys.begin(), o.keys.end(), key) != o.keys.end()) {
      p.fail("key " + std::to_string(key) + " given twice");
    }
    o.keys.push_back(key);
  }
  if (o.keys.size() < 2) p.fail("order takes the keys of two hits or more");
  // Compared as fractions, so an order for 2/8 and one for 4/16 clash as well.
  for (const Order& other : pat.orders) {
    if (compare_position(other.nslice, other.dslice, o.nslice, o.dslice) == 0) {
      p.fail("a second order for the same place");
    }
  }
  pat.orders.push_back(o);
}

// A song line the program skips: skip:CODE:PARAM.
bool skip_line(const Parser& p, const std::string& word, int& code, int& param) {
  // Any other word is left to the caller, which reads it as a pattern number; once the prefix is
  // there, a malformed rest is an error.
  if (word.rfind("skip:", 0) != 0) return false;
  std::istringstream in(word.substr(5));
  long c = -1, v = -1;
  char colon = 0;
  if (!(in >> c) || !in.get(colon) || colon != ':' || !(in >> v) || !(in >> std::ws).eof()) {
    p.fail("\"" + word + "\" is not a skipped song line (skip:CODE:PARAM)");
  }
  // Code 0 is refused because it marks an ordinary song line that plays a pattern.
  if (c < 1 || c > 255 || v < 0 || v > 255) {
    p.fail("a skipped song line has a code of 1..255 and a value of 0..255");
  }
  code = static_cast<int>(c);
  param = static_cast<int>(v);
  return true;
}

// Hits in time order, those at one place in the order of their rows or of the pattern's
// order lines.
void arrange(const Parser& p, Pattern& pat) {
  // The sort is stable, so hits at one place stay in the order their rows were read. It also
  // brings them together, which the search for each order line's range relies on.
  std::stable_sort(pat.hits.begin(), pat.hits.end(), [](const Hit& a, const Hit& b) {
    return compare_position(a.nslice, a.dslice, b.nslice, b.dslice) < 0;
  });
  for (const Order& o : pat.orders) {
    auto at = [&](const Hit& h) {
      return compare_position(h.nslice, h.dslice, o.nslice, o.dslice) == 0;
    };
    const auto first = std::find_if(pat.hits.begin(), pat.hits.end(), at);
    const auto last = std::find_if_not(first, pat.hits.end(), at);
    std::vector<int> there;
    for (auto h = first; h != last; ++h) there.push_back(h->key);
    std::vector<int> listed = o.keys;
    std::sort(there.begin(), there.end());
    std::sort(listed.begin(), listed.end());
    // Both lists are sorted copies, so this compares which keys are there and not their order. An
    // order for a place without hits fails here too, as it lists at least two keys.
    if (there != listed) {
      p.fail_at(o.line_no, "the keys given are not those of the hits at slice " +
                               std::to_string(o.nslice) + " of " + std::to_string(o.dslice));
    }
    // Each hit is ranked by where its key stands in the list: with 42 36 given, the hit of key 42
    // is stored before that of 36.
    std::stable_sort(first, last, [&](const Hit& a, const Hit& b) {
      return std::find(o.keys.begin(), o.keys.end(), a.key) <
             std::find(o.keys.begin(), o.keys.end(), b.key);
    });
  }
}

// Low byte first: 300 is written as 0x2C, 0x01.
void put16(std::vector<uint8_t>& out, int v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Always writes exactly field bytes, zeros after the text, so the fields behind it keep their
// offsets.
void put_text(std::vector<uint8_t>& out, const std::string& s, size_t field) {
  for (size_t i = 0; i < field; ++i) out.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}

}  // namespace

std::vector<uint8_t> compile_program(const std::string& text, const std::string& source,
                                     GridFor rules) {
  Parser p{source, rules};
  bool have_name = false;
  std::string name;
  int tempo = 0;
  // Without a patterns line the file gets every pattern slot, defined or not.
  int pattern_ttl = MAX_PATTERNS;
  int patterns_line = 0;
  std::vector<std::pair<int, int>> song;  // code, param
  std::array<Pattern, MAX_PATTERNS> pats;
  Pattern* cur = nullptr;
  int row = 0;

  // A byte-order mark, as some editors begin a UTF-8 file, is no part of the grid.
  std::istringstream lines(text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text);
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
      // Zero can stand for not given, since the lowest tempo accepted is 50.
      if (tempo) p.fail("second tempo line");
      tempo = p.number(in, "tempo", 50, 200);
      p.no_more(in);
    } else if (word == "song") {
      int n = 0;
      std::string item;
      while (!(in >> std::ws).eof()) {
        // The item is read through a stream of its own, so its column in the line is passed along
        // for error messages.
        const int base = static_cast<int>(in.tellg()) + 1;
        in >> item;
        int code = 0, param = 0;
        if (!(p.file() && skip_line(p, item, code, param))) {
          std::istringstream num(item);
          param = p.number(num, "song pattern", 0, MAX_PATTERNS - 1, base);
          p.no_more(num);
        }
        // The code is still 0 here unless skip_line set it.
        song.emplace_back(code, param);
        ++n;
      }
      if (n == 0) p.fail("song line without patterns");
      if (song.size() > MAX_SONG_LINES) p.fail("more than 175 song lines");
    } else if (word == "patterns" && p.file()) {
      // The line number serves as the mark that the line was seen, because a count of 0 is valid.
      if (patterns_line) p.fail("second patterns line");
      pattern_ttl = p.number(in, "patterns", 0, MAX_PATTERNS);
      patterns_line = p.line_no;
      p.no_more(in);
    } else if (word == "pattern") {
      // Built-in programs cannot define pattern 0; it is filled in as an empty REST after the
      // reading.
      int idx = p.number(in, "pattern number", p.file() ? 0 : 1, MAX_PATTERNS - 1);
      if (pats[idx].defined) p.fail("pattern " + std::to_string(idx) + " given twice");
      cur = &pats[idx];
      cur->defined = true;
      cur->line_no = p.line_no;
      cur->name = p.quoted(in, kPatternNameMax);
      cur->slices_per_beat = p.number(in, "slices per beat", 2, 4);
      std::string more;
      if (p.file() && in >> more) {
        if (more != "leftover") p.fail("unexpected \"" + more + "\"");
        // The first zero byte divides the name from the leftover bytes, so a zero in the name
        // itself would make the split ambiguous.
        if (cur->name.find('\0') != std::string::npos)
          p.fail("a name with a \\x00 and leftover bytes");
        // The bytes the field holds behind the name's end.
        const std::string rest = p.quoted(in, kPatternNameMax - cur->name.size());
        // The name, this zero and the rest together come to at most the size of the field, since
        // the rest was limited to what the name left of it.
        cur->name += '\0';
        cur->name += rest;
      }
      p.no_more(in);
      row = 0;
    } else if (word == "order") {
      if (!cur) p.fail("order before any pattern");
      parse_order(p, in, *cur);
    } else if (word[0] >= '0' && word[0] <= '9') {
      if (!cur) p.fail("row before any pattern");
      // The whole line is passed, not the stream, because cells and error columns are found by
      // position in it.
      parse_row(p, line, *cur, row++);
      // One hit of the record is kept for the end mark.
      if (cur->hits.size() > MAX_HITS - 1) p.fail("pattern holds more than 63 hits");
    } else {
      p.fail("unknown statement \"" + word + "\"");
    }
  }
  p.line_no = 0;
  if (!have_name) p.fail("no program line");
  if (!tempo) p.fail("no tempo line");
  for (int idx = pattern_ttl; idx < MAX_PATTERNS; ++idx) {
    if (pats[idx].defined) {
      p.fail_at(pats[idx].line_no, "pattern " + std::to_string(idx) + " is beyond the " +
                                       std::to_string(pattern_ttl) + " patterns of line " +
                                       std::to_string(patterns_line));
    }
  }

  // Done after the check above, so that a file declaring 0 patterns is not refused for a pattern
  // the text never gave.
  if (!pats[0].defined) {
    pats[0].defined = true;
    pats[0].name = "REST";
    pats[0].hits.clear();
  }

  std::vector<uint8_t> out;
  put_text(out, "GRVKT", 6);
  put16(out, 1);
  put_text(out, name, sizeof(GRVHDR::name));
  put16(out, pattern_ttl);
  put16(out, static_cast<int>(song.size()));
  put16(out, tempo);
  put_text(out, "", sizeof(GRVHDR::spare));

  for (int idx = 0; idx < pattern_ttl; ++idx) {
    Pattern& pat = pats[idx];
    // An order line that does not match its hits is found only here; arrange reports it at the
    // line number kept with it.
    arrange(p, pat);
    const int dslice = 4 * pat.slices_per_beat;
    // The end mark counts as a hit, so a pattern without hits has a count of 1.
    const int hit_ttl = static_cast<int>(pat.hits.size()) + 1;
    // The record's size, its own two bytes included, leads from one record to the next. With 3
    // hits, 4 hit entries follow the fixed part.
    put16(out, static_cast<int>(offsetof(PATTERN, hit)) + hit_ttl * static_cast<int>(sizeof(HIT)));
    put_text(out, pat.name, sizeof(PATTERN::name));
    put16(out, 0);
    put16(out, pat.slices_per_beat);
    // The pattern's own count; each hit below carries the count of the row it came from, which may
    // differ.
    put16(out, dslice);
    put16(out, hit_ttl);
    put_text(out, "", sizeof(PATTERN::spare));
    for (const Hit& h : pat.hits) {
      out.insert(out.end(), {static_cast<uint8_t>(h.nslice), static_cast<uint8_t>(h.dslice),
                             static_cast<uint8_t>(h.key), static_cast<uint8_t>(h.volume), 0, 0});
    }
    out.insert(out.end(), {END_SLICE, END_SLICE, 0, 0, 0, 0});
  }
  // Two bytes for each song line, code then value, in the order given; their number is already in
  // the header.
  for (const auto& [code, param] : song) {
    out.insert(out.end(), {static_cast<uint8_t>(code), static_cast<uint8_t>(param)});
  }
  put_text(out, "", 8);
  return out;
}

}  // namespace kitgen
