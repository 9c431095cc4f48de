// The three built-in drum programs as stored in the block, and the source compiler's refusals.
#include "program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "datastorage.h"
#include "measure.h"

namespace {

// Joins two little-endian bytes, low byte first: 0x8A, 0x17 gives 0x178A = 6026. The bytes widen
// to int before the shift, so the high one keeps its bits until the cast narrows the result.
uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The six bytes of one hit in stored order, which read_program's brace initialiser relies on. They
// are held as int so that gtest prints them as numbers rather than characters and sums of them
// cannot wrap.
struct StoredHit {
  int nslice, dslice, key, volume, hitcode, note;
};

struct StoredPattern {
  int size;
  std::string name;
  int flags, spb, dslice, hit_ttl;
  bool spare_zero;
  std::vector<StoredHit> hits;  // the end marker included
};

// What read_program found, unjudged: the parser records sizes, counts and zero flags, and
// check_pattern and check_program compare them with each other.
struct StoredProgram {
  std::string signature, name;
  int version, pattern_ttl, song_ttl, tempo;
  std::vector<StoredPattern> patterns;
  std::vector<std::pair<int, int>> song;
  size_t bytes_read;
  bool trailer_zero;
};

// Reads an image the way the loader steps through it: by each pattern's size.
StoredProgram read_program(const uint8_t* p, size_t len) {
  // Everything starts at zero, so a caller sees empty vectors when a loop below does not run. The
  // fixed header is read without a look at `len`; the image must hold at least that much.
  StoredProgram g{};
  // The explicit length keeps a NUL among the six bytes in the string, which the comparison in
  // check_program counts on.
  g.signature.assign(reinterpret_cast<const char*>(p), 6);
  g.version = le16(p + 6);
  g.name = reinterpret_cast<const char*>(p + 8);
  g.pattern_ttl = le16(p + 48);
  g.song_ttl = le16(p + 50);
  g.tempo = le16(p + 52);
  // Patterns start right after the 94-byte header. The loop bound makes sure a pattern's 50 fixed
  // bytes lie inside the image before they are read.
  size_t off = 94;
  for (int i = 0; i < g.pattern_ttl && off + 50 <= len; ++i) {
    const uint8_t* q = p + off;
    StoredPattern pat{};
    pat.size = le16(q);
    // The name field is 20 bytes, 2 to 21; strnlen stops at its end should no NUL come before the
    // flags at 22.
    pat.name.assign(reinterpret_cast<const char*>(q + 2),
                    strnlen(reinterpret_cast<const char*>(q + 2), 20));
    // Taken as signed 16-bit before widening, so a stored 0xFFFF would show up as -1.
    pat.flags = static_cast<int16_t>(le16(q + 22));
    pat.spb = le16(q + 24);
    pat.dslice = le16(q + 26);
    pat.hit_ttl = le16(q + 28);
    pat.spare_zero = true;
    for (int k = 30; k < 50; ++k) pat.spare_zero = pat.spare_zero && q[k] == 0;
    // The number of entries comes from the pattern's size, not from hit_ttl, so that check_pattern
    // can hold one against the other. Size 92 gives (92 - 50) / 6 = 7 entries: six hits and the
    // end marker. A size below 50 gives no entries.
    for (int h = 0; h < (pat.size - 50) / 6 && off + 50 + 6 * h + 6 <= len; ++h) {
      const uint8_t* e = q + 50 + 6 * h;
      pat.hits.push_back({e[0], e[1], e[2], e[3], e[4], e[5]});
    }
    g.patterns.push_back(pat);
    // The stored size alone decides where the next pattern begins, so one wrong size shifts
    // everything read after it and shows in bytes_read.
    off += pat.size;
  }
  // The song follows the last pattern directly, two bytes a line: a code, then its parameter.
  for (int s = 0; s < g.song_ttl && off + 2 <= len; ++s, off += 2)
    g.song.emplace_back(p[off], p[off + 1]);
  // Starts as whether eight more bytes fit at all, then stays true only while each of them is
  // zero.
  g.trailer_zero = off + 8 <= len;
  for (size_t k = off; k < off + 8 && k < len; ++k) g.trailer_zero = g.trailer_zero && p[k] == 0;
  // Counts the trailer whether or not it is there, so comparing this with the record's length
  // catches an image that is too short as well as one with bytes left over.
  g.bytes_read = off + 8;
  return g;
}

// Returns the program record (type 1) stored under this key. A missing one is reported with
// ADD_FAILURE, since gtest's fatal macros cannot be used in a function that returns a value; the
// caller then gets an empty program.
StoredProgram builtin(int key) {
  for (const kittest::Record& r : kittest::walk(datastorage, datastorage_len)) {
    if (r.type == 1 && r.key == key) return read_program(r.payload, r.length);
  }
  ADD_FAILURE() << "no program with key " << key;
  return {};
}

// The length the block itself gives for the record, independent of read_program's stepping. It is
// 0 when no program has the key.
size_t payload_len(int key) {
  for (const kittest::Record& r : kittest::walk(datastorage, datastorage_len)) {
    if (r.type == 1 && r.key == key) return r.length;
  }
  return 0;
}

// Invariants every stored pattern keeps; returns the number of hits before the marker.
int check_pattern(const StoredPattern& pat, const std::string& where) {
  SCOPED_TRACE(where);
  // hit_ttl counts the end marker too: a pattern without hits has hit_ttl 1 and size 56, and the
  // limit of 64 leaves room for 63 hits.
  EXPECT_EQ(pat.size, 50 + 6 * pat.hit_ttl);
  EXPECT_GE(pat.hit_ttl, 1);
  EXPECT_LE(pat.hit_ttl, 64);
  EXPECT_EQ(pat.flags, 0);
  EXPECT_TRUE(pat.spare_zero);
  EXPECT_TRUE(pat.spb == 2 || pat.spb == 3 || pat.spb == 4) << pat.spb;
  EXPECT_EQ(pat.dslice, 4 * pat.spb);
  EXPECT_EQ(static_cast<int>(pat.hits.size()), pat.hit_ttl);
  // The expectations above do not stop the function, so an empty list has to leave here before
  // back() is called on it.
  if (pat.hits.empty()) return 0;
  const StoredHit& end = pat.hits.back();
  EXPECT_EQ(end.nslice, 127);
  EXPECT_EQ(end.dslice, 127);
  // Each of the four was read from an unsigned byte, so a sum of 0 means all four are 0.
  EXPECT_EQ(end.key + end.volume + end.hitcode + end.note, 0);
  std::set<std::pair<int, int>> at_position;  // position in 48ths, key
  int prev = -1;
  for (size_t i = 0; i + 1 < pat.hits.size(); ++i) {
    const StoredHit& h = pat.hits[i];
    // A hit carries its own dslice, which may be any of the three grids and need not equal the
    // pattern's.
    EXPECT_TRUE(h.dslice == 8 || h.dslice == 12 || h.dslice == 16) << h.dslice;
    EXPECT_LT(h.nslice, h.dslice);
    EXPECT_GE(h.volume, 21);
    EXPECT_LE(h.volume, 127);
    EXPECT_LT(h.key, 128);
    EXPECT_EQ(h.hitcode + h.note, 0);
    // 48 is the least common multiple of 8, 12 and 16, so positions on different grids compare
    // exactly: slice 3 of 16 is 9, slice 3 of 12 is 12. The test for zero avoids a division by
    // zero, as the expectation on dslice does not stop the loop.
    int pos = h.dslice ? h.nslice * 48 / h.dslice : 0;
    EXPECT_GE(pos, prev) << "hit " << i << " out of time order";
    prev = pos;
    // Several keys may share a position, but the same key may not sound twice there; insert
    // reports false for a pair already in the set.
    EXPECT_TRUE(at_position.insert({pos, h.key}).second) << "key " << h.key << " twice at " << pos;
  }
  return static_cast<int>(pat.hits.size()) - 1;
}

// The fatal assertion on the pattern count returns from this function only, not from the test that
// called it. Tests that index patterns themselves therefore need their own check.
void check_program(const StoredProgram& g, size_t len) {
  // The length of 6 is given because a plain literal would end at its NUL.
  EXPECT_EQ(g.signature, std::string("GRVKT\0", 6));
  EXPECT_EQ(g.version, 1);
  EXPECT_EQ(g.pattern_ttl, 40);
  ASSERT_EQ(g.patterns.size(), 40u);
  EXPECT_EQ(g.bytes_read, len);
  EXPECT_TRUE(g.trailer_zero);
  EXPECT_EQ(g.patterns[0].name, "REST");
  EXPECT_EQ(g.patterns[0].hit_ttl, 1);
  for (const auto& [code, param] : g.song) {
    EXPECT_EQ(code, 0);
    EXPECT_LT(param, 40);
  }
  for (size_t i = 0; i < g.patterns.size(); ++i)
    check_pattern(g.patterns[i], "pattern " + std::to_string(i));
}

// Leaves out the end marker, so a pattern holding the marker alone has 0 hits.
int hits_of(const StoredPattern& p) {
  return static_cast<int>(p.hits.size()) - 1;
}

TEST(BuiltinPrograms, IntroHeaderSongAndPatterns) {
  StoredProgram g = builtin(0);
  check_program(g, payload_len(0));
  // 94 header bytes, 40 patterns of 50 fixed bytes, 15 song lines of 2 and the trailer's 8 leave
  // 3894 bytes, or 649 entries: 609 hits and 40 markers.
  EXPECT_EQ(payload_len(0), 6026u);
  EXPECT_EQ(g.name, "INTRO");
  EXPECT_EQ(g.tempo, 100);
  const int song[] = {12, 13, 14, 15, 16, 25, 26, 17, 18, 19, 20, 20, 21, 22, 23};
  ASSERT_EQ(g.song.size(), 15u);
  for (size_t i = 0; i < 15; ++i) EXPECT_EQ(g.song[i].second, song[i]) << "line " << i;
  // clang-format off
  const std::pair<int, const char*> names[] = {
    {1, "Bass In"}, {2, "Snare Racket"}, {3, "Burst IN"}, {4, "Coast 1"}, {5, "Coast 1 Fill"},
    {6, "Coast 2 New"}, {7, "Coast 2"}, {8, "Coast 3"}, {9, "Tom Round"}, {10, "Cowbell"},
    {12, "1"}, {13, "2"}, {14, "3"}, {15, "4"}, {16, "5"}, {25, "6a"}, {26, "6b"}, {17, "6c"},
    {18, "7"}, {19, "8"}, {20, "9"}, {21, "10"}, {22, "Effect 1"}, {23, "End"},
    {36, "Effect 1"}, {37, "Effect 2"}, {38, "4a"}, {39, "4b"},
  };
  // clang-format on
  std::set<int> named;
  for (const auto& [idx, name] : names) {
    named.insert(idx);
    EXPECT_EQ(g.patterns[idx].name, name) << "pattern " << idx;
    EXPECT_EQ(g.patterns[idx].spb, idx >= 38 ? 2 : 4) << "pattern " << idx;
    EXPECT_GT(hits_of(g.patterns[idx]), 0) << "pattern " << idx;
  }
  // The patterns not in the table must be empty placeholders: no name, no hits, spb 4. Pattern 0
  // is left out because check_program covers it.
  for (int i = 1; i < 40; ++i) {
    if (named.count(i)) continue;
    EXPECT_EQ(g.patterns[i].name, "") << "pattern " << i;
    EXPECT_EQ(hits_of(g.patterns[i]), 0) << "pattern " << i;
    EXPECT_EQ(g.patterns[i].spb, 4) << "pattern " << i;
  }
}

TEST(BuiltinPrograms, IntroBassInIsTheExampleExactly) {
  StoredProgram g = builtin(0);
  ASSERT_EQ(g.patterns.size(), 40u);
  const StoredPattern& p = g.patterns[1];
  EXPECT_EQ(p.size, 92);
  EXPECT_EQ(p.dslice, 16);
  ASSERT_EQ(p.hits.size(), 7u);
  const int slices[] = {0, 4, 8, 12, 14, 15};
  const int volumes[] = {56, 60, 56, 56, 31, 31};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(p.hits[i].nslice, slices[i]);
    EXPECT_EQ(p.hits[i].dslice, 16);
    EXPECT_EQ(p.hits[i].key, 35);
    EXPECT_EQ(p.hits[i].volume, volumes[i]);
  }
}

TEST(BuiltinPrograms, DefaultIsTheStyleLibrary) {
  StoredProgram g = builtin(1);
  check_program(g, payload_len(1));
  // 6722 less 94, 2000 and 8 leaves 4620 bytes, or 770 entries. Taking off 40 markers gives 730,
  // the sum of the hits column below; a change to one needs a change to the other.
  EXPECT_EQ(payload_len(1), 6722u);
  EXPECT_EQ(g.name, "");
  EXPECT_EQ(g.tempo, 100);
  EXPECT_EQ(g.song_ttl, 0);
  struct Row {
    const char* name;
    int spb, hits;
  };
  // clang-format off
  const Row table[] = {
    {"R&B 1", 4, 17}, {"Alternative 1", 4, 18}, {"Tango", 4, 6}, {"Rock 1", 4, 12},
    {"R&B 2", 4, 21}, {"Alternative 2", 4, 23}, {"Cha-Cha", 4, 14}, {"Rock 2", 4, 14},
    {"Swing", 3, 12}, {"March 1", 4, 16}, {"Samba 1", 4, 28}, {"Rock 3", 4, 18},
    {"Swing Fill", 3, 11}, {"March 2", 4, 16}, {"Samba 2", 4, 24}, {"Rock 4", 4, 19},
    {"Blues", 3, 20}, {"Country 1", 4, 17}, {"Bossa Nova 1", 4, 16}, {"Rock 5", 4, 18},
    {"Blues Fill", 3, 14}, {"Country 2", 4, 17}, {"Bossa Nova 2", 4, 14}, {"Funk 1", 4, 23},
    {"Shuffle 1", 3, 14}, {"Tamborine", 4, 34}, {"Afro-Cuban 1", 4, 15}, {"Funk 2", 4, 26},
    {"Shuffle 2", 3, 15}, {"Shakers", 4, 40}, {"Afro-Cuban 2", 4, 15}, {"Funk 3", 4, 23},
    {"Shuffle Fill", 3, 11}, {"Cowbell", 4, 20}, {"Reggae 1", 4, 17}, {"Car Wash", 4, 25},
    {"Double Shuffle", 4, 16}, {"Tom Fill", 4, 14}, {"Reggae 2", 4, 37},
  };
  // clang-format on
  ASSERT_EQ(g.patterns.size(), 40u);
  // The table has no row for the rest at pattern 0, so pattern i is row i - 1.
  for (int i = 1; i < 40; ++i) {
    const Row& r = table[i - 1];
    EXPECT_EQ(g.patterns[i].name, r.name) << "pattern " << i;
    EXPECT_EQ(g.patterns[i].spb, r.spb) << r.name;
    EXPECT_EQ(hits_of(g.patterns[i]), r.hits) << r.name;
  }
}

TEST(BuiltinPrograms, FarewellPairsTheShakerWithOneInstrumentEach) {
  StoredProgram g = builtin(2);
  check_program(g, payload_len(2));
  EXPECT_EQ(payload_len(2), 3008u);
  EXPECT_EQ(g.name, "BYE");
  EXPECT_EQ(g.tempo, 64);
  ASSERT_EQ(g.song.size(), 9u);
  const char* names[] = {"Shaker",         "Shaker Snare",   "Shaker Hi Tom",
                         "Shaker Me Tom",  "Shaker Lo Tom",  "Shaker Stick",
                         "Shaker B Snare", "Shaker Cowbell", "Shaker Claps"};
  // The key played along with the shaker's 70 in each pattern; 0 stands for the first one, where
  // the shaker plays alone.
  const int partner[] = {0, 38, 41, 43, 45, 37, 40, 56, 39};
  for (int i = 1; i <= 9; ++i) {
    EXPECT_EQ(g.song[i - 1].second, i);
    const StoredPattern& p = g.patterns[i];
    EXPECT_EQ(p.name, names[i - 1]);
    EXPECT_EQ(p.spb, 4);
    std::set<int> keys;
    for (size_t h = 0; h + 1 < p.hits.size(); ++h) keys.insert(p.hits[h].key);
    std::set<int> want = {70};
    if (partner[i - 1]) want.insert(partner[i - 1]);
    EXPECT_EQ(keys, want) << p.name;
  }
  for (int i = 10; i < 40; ++i) EXPECT_EQ(hits_of(g.patterns[i]), 0);
}

TEST(BuiltinPrograms, SomeHitsUseTheKeysWithoutAnInstrument) {
  std::set<int> used;
  for (int key = 0; key < 3; ++key) {
    StoredProgram g = builtin(key);
    for (const StoredPattern& p : g.patterns) {
      // Written as h + 1 < size to pass over the end marker; size() - 1 would wrap around for an
      // empty list.
      for (size_t h = 0; h + 1 < p.hits.size(); ++h) used.insert(p.hits[h].key);
    }
  }
  for (int key : {52, 67, 68}) EXPECT_TRUE(used.count(key)) << key;
  // Every other key used has an instrument in the kit.
  std::set<int> kit;
  for (const kittest::Sound& s : kittest::kit_sounds()) kit.insert(s.key);
  // The converse of the check before: apart from these three, a key used by a program must have a
  // sound in the kit.
  for (int key : used) EXPECT_TRUE(kit.count(key) || key == 52 || key == 67 || key == 68) << key;
}

// The compiler, on small sources.
std::vector<uint8_t> compile(const std::string& body) {
  return kitgen::compile_program("program \"T\"\ntempo 120\n" + body, "t.grid");
}

TEST(GridSource, HitsAreStoredInTimeOrderWithRowOrderAtOnePosition) {
  // Row 38 is written above row 35 and both hit slice 3, so the expected order there, 38 before
  // 35, can come only from the rows and not from sorting by key.
  std::vector<uint8_t> img = compile(
      "pattern 5 \"Two\" 3\n"
      "38 Snare |...|▓..|...|▓..|\n"
      "35 Bass  |█..|░..|...|...| 127 40\n");
  StoredProgram g = read_program(img.data(), img.size());
  EXPECT_EQ(g.bytes_read, img.size());
  EXPECT_EQ(g.tempo, 120);
  ASSERT_EQ(g.patterns.size(), 40u);
  const StoredPattern& p = g.patterns[5];
  EXPECT_EQ(p.name, "Two");
  EXPECT_EQ(p.dslice, 12);
  ASSERT_EQ(hits_of(p), 4);
  const int want[][3] = {{0, 35, 127}, {3, 38, 95}, {3, 35, 40}, {9, 38, 95}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p.hits[i].nslice, want[i][0]);
    EXPECT_EQ(p.hits[i].key, want[i][1]);
    EXPECT_EQ(p.hits[i].volume, want[i][2]);
  }
  // Each of the 40 patterns takes 50 + 6 bytes even when empty; the four hits add 24 and there is
  // no song, which makes 2366.
  EXPECT_EQ(img.size(), 94u + 40 * 56 + 4 * 6 + 8);
}

TEST(GridSource, RefusesWhatTheProgramCannotHold) {
  struct Case {
    const char* what;
    std::string body;
  };
  std::string sixty_four;
  // Four rows of 16 hits make 64, which with the end marker would be 65 entries, one above the 64
  // that check_pattern allows.
  for (int k = 0; k < 4; ++k) sixty_four += std::to_string(35 + k) + " x |████|████|████|████|\n";
  const Case cases[] = {
      {"short row", "pattern 1 \"A\" 4\n35 Bass |█...|....|....|...|\n"},
      {"long row", "pattern 1 \"A\" 2\n35 Bass |█.|..|..|...|\n"},
      {"unknown cell", "pattern 1 \"A\" 4\n35 Bass |y...|....|....|....|\n"},
      {"volume off its character", "pattern 1 \"A\" 4\n35 Bass |█...|....|....|....| 90\n"},
      {"volume too soft", "pattern 1 \"A\" 4\n35 Bass |░...|....|....|....| 20\n"},
      {"fewer volumes than hits", "pattern 1 \"A\" 4\n35 Bass |░..░|....|....|....| 31\n"},
      {"key twice", "pattern 1 \"A\" 4\n35 B |█...|....|....|....|\n35 B |..█.|....|....|....|\n"},
      {"key above 127", "pattern 1 \"A\" 4\n128 X |█...|....|....|....|\n"},
      {"pattern 0", "pattern 0 \"A\" 4\n"},
      {"pattern 40", "pattern 40 \"A\" 4\n"},
      {"pattern twice", "pattern 1 \"A\" 4\npattern 1 \"B\" 4\n"},
      {"name too long", "pattern 1 \"abcdefghijklmnopqrst\" 4\n"},
      {"resolution 5", "pattern 1 \"A\" 5\n"},
      {"row before a pattern", "35 Bass |█...|....|....|....|\n"},
      {"64 hits", "pattern 1 \"A\" 4\n" + sixty_four},
      {"song pattern 40", "song 1 40\n"},
      {"unknown statement", "swing 1\n"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(compile(c.body), kitgen::SourceError) << c.what;
  }
  std::string long_song = "song";
  for (int i = 0; i < 176; ++i) long_song += " 1";
  // A song of 176 lines is refused. The sources after it lack the program statement, have a tempo
  // of 49, or have no tempo.
  EXPECT_THROW(compile(long_song + "\n"), kitgen::SourceError);
  EXPECT_THROW(kitgen::compile_program("tempo 100\n", "t"), kitgen::SourceError);
  EXPECT_THROW(kitgen::compile_program("program \"T\"\ntempo 49\n", "t"), kitgen::SourceError);
  EXPECT_THROW(kitgen::compile_program("program \"T\"\n", "t"), kitgen::SourceError);
}

TEST(GridSource, ErrorNamesTheSourceAndLine) {
  try {
    compile("pattern 1 \"A\" 4\n35 Bass |█...|\n");
    // Reached only if compile accepts the row; without it, a missing exception would let the test
    // pass.
    FAIL() << "accepted a short row";
  } catch (const kitgen::SourceError& e) {
    EXPECT_NE(std::string(e.what()).find("t.grid:4:"), std::string::npos) << e.what();
  }
}

}  // namespace
