/*
 * Turns the bytes of a drum file into grid text, either the whole file or one pattern of it.
 * grid_text walks the image once with a running offset through header, patterns, song and trailer,
 * checking that each part lies inside the image before reading it. For each pattern read_hits
 * decodes and checks the hit list, and pattern_lines then lays the hits out as rows of cells. What
 * the text could not give back is refused by throwing GridRefusal, so a caller gets complete text
 * or none.
 */
#include "grid_print.h"

#include <algorithm>
#include <cstring>

#include "grid_chars.h"
#include "grvtypes.h"

namespace kitgen {

namespace {

// clang-format off
constexpr size_t kHeaderBytes   = sizeof(GRVHDR);
constexpr size_t kPatternHead   = offsetof(PATTERN, hit);
// A pattern without hits still stores one entry, the end marker.
constexpr size_t kPatternMin    = kPatternHead + sizeof(HIT);
constexpr size_t kTrailerBytes  = 8;
constexpr int    kTempoMin      = 50;
constexpr int    kTempoMax      = 200;
constexpr int    kSongPerLine   = 16;
constexpr size_t kLabelWidth    = 10;
// clang-format on

[[noreturn]] void refuse(const std::string& what) {
  // Because this throws, code after a check may rely on what the check tested.
  throw GridRefusal(what);
}

int le16(const uint8_t* p) {
  return p[0] | p[1] << 8;
}
// The cast to 16 bits brings back the sign: bytes FF FF read as -1, which the range checks on
// counts then catch.
int sle16(const uint8_t* p) {
  return static_cast<int16_t>(static_cast<uint16_t>(le16(p)));
}

bool all_zero(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
}

bool resolution_good(int dslice) {
  return dslice == 8 || dslice == 12 || dslice == 16;
}

// Compares the fractions n1/d1 and n2/d2 without dividing: negative when the first comes earlier,
// 0 for the same place. Slice 2 of 8 and slice 4 of 16 give 2 * 16 - 4 * 8 = 0.
int compare_position(int n1, int d1, int n2, int d2) {
  return n1 * d2 - n2 * d1;
}

struct StoredHit {
  int nslice, dslice, key, volume;
  int row = 0;
};

// A pattern's hits as the loader takes them; refuses what it refuses and, when `strict`, what it
// mends or a grid cannot hold.
std::vector<StoredHit> read_hits(const uint8_t* rec, int hit_ttl, const std::string& where,
                                 bool strict) {
  // The marker is the last of the hit_ttl entries, so hit_ttl must be at least 1 and the record
  // must hold them all; grid_text checks both before calling.
  const uint8_t* marker = rec + kPatternHead + sizeof(HIT) * (hit_ttl - 1);
  if (marker[0] != END_SLICE || marker[1] != END_SLICE) refuse(where + ": hit list has no end");
  if (strict && !all_zero(marker + 2, 4)) {
    refuse(where +
           ": the bytes of its end marker after 127, 127 are not zero (the program clears "
           "them on loading)");
  }
  std::vector<StoredHit> hits;
  // Index of the first hit at the current place; the duplicate check starts there, so a key may
  // return at a later place.
  size_t same_from = 0;
  for (int i = 0; i + 1 < hit_ttl; ++i) {
    const uint8_t* e = rec + kPatternHead + sizeof(HIT) * i;
    const std::string at = where + ", hit " + std::to_string(i + 1);
    StoredHit h{e[0], e[1], e[2], e[3]};
    if (h.nslice == END_SLICE) refuse(where + ": hit list ends early");
    if (!resolution_good(h.dslice) || h.nslice >= h.dslice) refuse(at + ": outside the pattern");
    if (strict && h.volume > 127) {
      refuse(at + ": volume " + std::to_string(h.volume) +
             " is above 127 (the program plays and saves it as 127)");
    }
    if (strict && (e[4] != 0 || e[5] != 0)) refuse(at + ": its two reserved bytes are not zero");
    if (!hits.empty()) {
      const StoredHit& prev = hits.back();
      const int order = compare_position(h.nslice, h.dslice, prev.nslice, prev.dslice);
      if (order < 0) refuse(where + ": hits out of order");
      if (order > 0) same_from = hits.size();
      // Runs only when the hit shares its place with the previous one. Equal places count across
      // resolutions, so one key at 2/8 and again at 4/16 is refused.
      for (size_t j = same_from; order == 0 && j < hits.size(); ++j) {
        if (hits[j].key == h.key) refuse(where + ": one key twice at one place");
      }
    }
    hits.push_back(h);
  }
  return hits;
}

std::string row_label(const KeyLabel& label, int key) {
  std::string s = label ? label(key) : std::string();
  // A '|' would read as the start of the cells. Every other byte outside printable ASCII becomes
  // one '?', so the label's byte count is also its width in columns.
  for (char& c : s) {
    if (c == '|' || static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
      c = '?';
    }
  }
  return s.empty() ? "-" : s;
}

// The rows of a pattern, one per key and count, in an order that gives back the hits at each
// place as they stand; where no one order can, the places that differ get order lines.
std::string pattern_lines(int idx, const uint8_t* rec, std::vector<StoredHit> hits,
                          const KeyLabel& label, const KeyRank& rank_of) {
  const int spb = sle16(rec + 24);
  const int dslice = sle16(rec + 26);
  // The name as the program shows it, up to its end; what the field still holds behind that end
  // (a pattern cleared by New keeps its old name there) apart, so it never reads as the name.
  const auto* field = reinterpret_cast<const char*>(rec + 2);
  const size_t named = strnlen(field, sizeof(PATTERN::name));
  std::string s =
      "pattern " + std::to_string(idx) + " " + quote_name(field, named) + " " + std::to_string(spb);
  // With a 19-byte name nothing lies behind the terminator, and the guard keeps the length from
  // reaching 0 or wrapping. For a 3-byte name the leftover is the 16 bytes from byte 4 on.
  if (named + 1 < sizeof(PATTERN::name) &&
      !all_zero(rec + 2 + named + 1, sizeof(PATTERN::name) - named - 1)) {
    s += " leftover " + quote_name(field + named + 1, sizeof(PATTERN::name) - named - 1);
  }
  s += "\n";

  struct Row {
    int key, count;
  };
  std::vector<Row> rows;  // in order of their first hits
  for (StoredHit& h : hits) {
    auto it = std::find_if(rows.begin(), rows.end(),
                           [&](const Row& r) { return r.key == h.key && r.count == h.dslice; });
    // Taken before push_back, which may invalidate the iterator. For a new key and count the
    // distance equals rows.size(), the index the new row is about to get.
    h.row = static_cast<int>(it - rows.begin());
    if (it == rows.end()) rows.push_back({h.key, h.dslice});
  }
  // Places: runs of hits at one position.
  std::vector<std::pair<size_t, size_t>> places;
  for (size_t i = 0; i < hits.size(); ++i) {
    if (i == 0 || compare_position(hits[i].nslice, hits[i].dslice, hits[i - 1].nslice,
                                   hits[i - 1].dslice) != 0) {
      places.emplace_back(i, i + 1);
    } else {
      places.back().second = i + 1;
    }
  }
  const size_t n = rows.size();
  // before[a][b] says that row a comes directly ahead of row b at some place. Neighbours are
  // enough, since longer orders follow by chaining them. No row precedes itself, as read_hits
  // refuses a key twice at one place.
  std::vector<std::vector<bool>> before(n, std::vector<bool>(n, false));
  for (const auto& [from, to] : places) {
    for (size_t i = from + 1; i < to; ++i) {
      before[static_cast<size_t>(hits[i - 1].row)][static_cast<size_t>(hits[i].row)] = true;
    }
  }
  // Rows that nothing unplaced must precede go first, the lowest ranked (then the earliest)
  // first; a cycle is broken at the lowest ranked row left.
  const auto better = [&](size_t a, size_t b) {
    // Without a ranking, rows keep the order of their first hits; the index also settles equal
    // ranks, so the result is the same each time.
    if (!rank_of) return a < b;
    const int ra = rank_of(rows[a].key), rb = rank_of(rows[b].key);
    return ra != rb ? ra < rb : a < b;
  };
  std::vector<size_t> order;
  std::vector<bool> placed(n, false);
  // Each round places exactly one row, with n standing for "none found". If one place has rows A,
  // B and another B, A, neither is free; the round then takes `left`, and the place that disagrees
  // gets an order line below.
  while (order.size() < n) {
    size_t pick = n;  // the best row that nothing left must precede
    size_t left = n;  // the best row left, for a cycle
    for (size_t r = 0; r < n; ++r) {
      if (placed[r]) continue;
      if (left == n || better(r, left)) left = r;
      bool free = true;
      for (size_t q = 0; q < n && free; ++q) free = placed[q] || !before[q][r];
      if (free && (pick == n || better(r, pick))) pick = r;
    }
    if (pick == n) pick = left;
    placed[pick] = true;
    order.push_back(pick);
  }
  // The inverse of `order`: rank[r] is the printed position of row r, used to test the places at
  // the end.
  std::vector<size_t> rank(n);
  for (size_t k = 0; k < n; ++k) rank[order[k]] = k;

  // Labels in one column, at least as wide as the kit sources'.
  std::vector<std::string> labels;
  size_t width = kLabelWidth;
  for (const Row& row : rows) {
    labels.push_back(row_label(label, row.key));
    // The extra 1 keeps a space between the longest label and the bar: a 10-byte label widens the
    // column to 11.
    width = std::max(width, labels.back().size() + 1);
  }
  for (std::string& l : labels) l.resize(width, ' ');

  for (const size_t r : order) {
    const Row& row = rows[r];
    std::vector<std::string> cell_texts(static_cast<size_t>(row.count), ".");
    std::vector<int> volumes;
    bool exact = false;
    for (const StoredHit& h : hits) {
      if (h.row != static_cast<int>(r)) continue;
      cell_texts[static_cast<size_t>(h.nslice)] = cell_text(h.volume);
      // Volume 95 draws as the dark cell, which stands for 95, so the cell alone is enough. Volume
      // 100 draws the same cell and would come back as 95, so the row needs its numbers. One such
      // hit makes the row list the volumes of all its hits, left to right.
      exact = exact || default_volume(h.volume == 0 ? kZeroCell : volchar(h.volume)) != h.volume;
    }
    for (int slice = 0; slice < row.count; ++slice) {
      for (const StoredHit& h : hits) {
        if (h.row == static_cast<int>(r) && h.nslice == slice) volumes.push_back(h.volume);
      }
    }
    s += std::to_string(row.key) + " " + labels[r] + "|";
    // A row of 12 slices gets a bar after every 3 cells, one of 16 after every 4; the counts
    // allowed are multiples of 4, so the last cell is followed by a bar too.
    const int per_bar = std::max(1, row.count / 4);  // a bar a beat
    for (int slice = 0; slice < row.count; ++slice) {
      s += cell_texts[static_cast<size_t>(slice)];
      if ((slice + 1) % per_bar == 0) s += "|";
    }
    if (exact) {
      s += " ";
      for (const int v : volumes) s += " " + std::to_string(v);
    }
    s += "\n";
  }
  for (const auto& [from, to] : places) {
    bool as_rows = true;
    for (size_t i = from + 1; i < to; ++i) {
      // Reading the rows from top to bottom gives a place its stored order only if the ranks rise
      // from hit to hit. Otherwise an order line lists the keys as stored.
      as_rows = as_rows &&
                rank[static_cast<size_t>(hits[i - 1].row)] < rank[static_cast<size_t>(hits[i].row)];
    }
    if (as_rows) continue;
    const StoredHit& h = hits[from];
    // The resolution is added only when it differs from the pattern's own: slice 3 of 8 in a
    // 16-slice pattern is written "3/8".
    s += "order " + std::to_string(h.nslice) +
         (h.dslice == dslice ? std::string() : "/" + std::to_string(h.dslice));
    for (size_t i = from; i < to; ++i) s += " " + std::to_string(hits[i].key);
    s += "\n";
  }
  return s;
}

// A pattern as set-up leaves it (pattern 0 named REST): no line in the grid.
bool is_default(int idx, const uint8_t* rec, int hit_ttl) {
  char name[sizeof(PATTERN::name)] = {};
  if (idx == 0) std::memcpy(name, "REST", 4);
  // The whole name field is compared, so an otherwise empty pattern with old bytes behind its name
  // is still printed and those bytes are kept.
  return hit_ttl == 1 && sle16(rec + 24) == 4 && std::memcmp(rec + 2, name, sizeof name) == 0;
}

}  // namespace

std::string grid_text(const std::vector<uint8_t>& image, const KeyLabel& label, int only,
                      const KeyRank& rank) {
  const uint8_t* b = image.data();
  const size_t len = image.size();
  const bool whole = only < 0;
  // The length test comes first, so the fixed header offsets below are within the image. Comparing
  // 6 bytes includes the NUL after the five letters.
  if (len < kHeaderBytes || std::memcmp(b, "GRVKT", 6) != 0 || sle16(b + 6) != 1) {
    refuse("not a drum file");
  }
  const int pattern_ttl = sle16(b + 48);
  const int song_ttl = sle16(b + 50);
  const int tempo = sle16(b + 52);
  if (pattern_ttl < 0 || pattern_ttl > MAX_PATTERNS || song_ttl < 0 || song_ttl > MAX_SONG_LINES) {
    refuse("not a drum file");
  }
  if (only >= pattern_ttl) refuse("the file holds no pattern " + std::to_string(only));
  if (whole && b[8 + sizeof(GRVHDR::name) - 1] != 0) {
    refuse(
        "the program's name fills its 40 bytes with no end (the program cuts it to 39 on "
        "loading)");
  }
  if (whole && (tempo < kTempoMin || tempo > kTempoMax)) {
    refuse("tempo " + std::to_string(tempo) + " is outside 50..200 (the program holds it to " +
           std::to_string(tempo < kTempoMin ? kTempoMin : kTempoMax) + " on loading)");
  }
  if (whole && !all_zero(b + offsetof(GRVHDR, spare), sizeof(GRVHDR::spare))) {
    refuse("the header's 40 reserved bytes are not all zero");
  }

  std::string text;
  if (whole) {
    text += "program " + quote_name(reinterpret_cast<const char*>(b + 8), sizeof(GRVHDR::name)) +
            "\ntempo " + std::to_string(tempo) + "\n";
    if (pattern_ttl != MAX_PATTERNS) text += "patterns " + std::to_string(pattern_ttl) + "\n";
  }
  std::string patterns_text;
  size_t at = kHeaderBytes;
  for (int idx = 0; idx < pattern_ttl; ++idx) {
    const std::string where = "pattern " + std::to_string(idx);
    // When one pattern is asked for, the others still have to decode, as their sizes lead to it,
    // but contents that a grid cannot hold are refused only in the one printed.
    const bool strict = whole || idx == only;
    if (at + 2 > len) refuse("the file ends before " + where);
    const size_t size = static_cast<size_t>(le16(b + at));
    if (size > sizeof(PATTERN))
      refuse(where + ": stored size " + std::to_string(size) + " beyond 440");
    // This minimum and the next check together make the fixed fields of the record readable.
    if (size < kPatternMin) refuse(where + ": too short for a pattern");
    if (at + size > len) refuse("the file ends inside " + where);
    const uint8_t* rec = b + at;
    const int hit_ttl = sle16(rec + 28);
    const int spb = sle16(rec + 24);
    if (hit_ttl < 1 || hit_ttl > MAX_HITS) refuse(where + ": hit count out of range");
    if (size != kPatternHead + sizeof(HIT) * static_cast<size_t>(hit_ttl)) {
      refuse(where + ": size disagrees with its hit count");
    }
    // 2, 3 or 4 slices a beat over four beats give the 8, 12 or 16 slices.
    if (spb < 2 || spb > 4 || sle16(rec + 26) != 4 * spb) {
      refuse(where + ": resolution is not 8, 12 or 16 slices");
    }
    std::vector<StoredHit> hits = read_hits(rec, hit_ttl, where, strict);
    if (strict) {
      if (rec[2 + sizeof(PATTERN::name) - 1] != 0) {
        refuse(where +
               ": its name fills its 20 bytes with no end (the program cuts it to 19 on "
               "loading)");
      }
      if (sle16(rec + 22) != 0) refuse(where + ": its reserved flags are not zero");
      if (!all_zero(rec + offsetof(PATTERN, spare), sizeof(PATTERN::spare))) {
        refuse(where + ": its 20 reserved bytes are not all zero");
      }
      // A pattern asked for by number is printed even when it is a default one, so patterns_text
      // is not empty when `only` is set.
      if (!is_default(idx, rec, hit_ttl) || idx == only) {
        patterns_text += "\n" + pattern_lines(idx, rec, std::move(hits), label, rank);
      }
    }
    at += size;
  }
  if (at + 2 * static_cast<size_t>(song_ttl) > len) refuse("the file ends inside the song");
  std::string song;
  // `at` moves along with the lines and ends on the first byte after the song, where the trailer
  // check picks it up.
  for (int i = 0; i < song_ttl; ++i, at += 2) {
    const int code = b[at];
    const int param = b[at + 1];
    if (code == 0 && param >= MAX_PATTERNS) {
      refuse("song line " + std::to_string(i) + " plays pattern " + std::to_string(param) +
             ", which does not exist");
    }
    // Starts a new "song" line after every 16 entries: 20 entries give one line of 16 and one of
    // 4.
    if (i % kSongPerLine == 0) song += i == 0 ? "song" : "\nsong";
    // Code 0 plays the pattern in `param`; other codes keep both bytes, so code 2 with 5 becomes
    // "skip:2:5".
    song += " " + (code == 0 ? std::to_string(param)
                             : "skip:" + std::to_string(code) + ":" + std::to_string(param));
  }
  if (whole && (len - at != kTrailerBytes || !all_zero(b + at, len - at))) {
    refuse("after the song the file holds " + std::to_string(len - at) +
           " bytes, not the 8 zero bytes a drum file ends with (the program does not read them)");
  }
  // Drops the newline put ahead of each pattern, which parts patterns only in the text of a whole
  // file.
  if (!whole) return patterns_text.substr(1);
  if (!song.empty()) text += song + "\n";
  return text + patterns_text;
}

}  // namespace kitgen
