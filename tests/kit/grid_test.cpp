// Text grids both ways: every drum-file image the grid printer accepts compiles back to itself
// byte for byte, and what it cannot give back it refuses, saying why.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "datastorage.h"
#include "grid_print.h"
#include "measure.h"
#include "program.h"

namespace {

// A drum-file image written byte by byte, so that a test can put anything the format allows
// (and some things it does not) where it likes.
struct RawHit {
  // A hit lies at nslice/dslice of the pattern, so 4 of 16 and 2 of 8 are the same place. Each of
  // the six numbers becomes one byte in the image, in this order; the last two are reserved and
  // must be zero for the printer to accept the file.
  int nslice, dslice, key, volume, hitcode = 0, note = 0;
};
// The hits leave out the end marker, which image() adds and counts.
struct RawPattern {
  std::string name;  // the field's bytes; the rest of the 20 is zero
  int spb = 4;
  std::vector<RawHit> hits;
  int flags = 0;
};
// pattern_ttl alone decides how many patterns are written. Patterns listed beyond it are dropped
// and missing ones are filled in, so a test names only those it cares about.
struct RawProgram {
  std::string name;
  int tempo = 100;
  int pattern_ttl = 40;
  std::vector<RawPattern> patterns;  // pattern 0 first; missing ones are set-up's defaults
  std::vector<std::pair<int, int>> song;
};

// Low byte first, as the format stores its words.
void put16(std::vector<uint8_t>& out, int v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Pads with zeros and cuts at the field's size. A string as long as the field therefore ends
// without a NUL, which is how the tests make names that fill their field.
void put_field(std::vector<uint8_t>& out, const std::string& s, size_t field) {
  for (size_t i = 0; i < field; ++i) out.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}

// Lays out a 94-byte header, the pattern records, two bytes for each song line and eight zero
// bytes. In the header the pattern count is at 48, the song length at 50, the tempo at 52 and 40
// reserved bytes at 54; tests that change single bytes rely on these offsets. Nothing is checked
// here, so values out of range go in as they are.
std::vector<uint8_t> image(const RawProgram& g) {
  std::vector<uint8_t> out;
  put_field(out, std::string("GRVKT\0", 6), 6);
  put16(out, 1);
  put_field(out, g.name, 40);
  put16(out, g.pattern_ttl);
  put16(out, static_cast<int>(g.song.size()));
  put16(out, g.tempo);
  put_field(out, "", 40);
  for (int i = 0; i < g.pattern_ttl; ++i) {
    RawPattern p = i < static_cast<int>(g.patterns.size()) ? g.patterns[i] : RawPattern{};
    // Only a pattern 0 that the test did not give gets this name; one that is given keeps its own,
    // even an empty one.
    if (i >= static_cast<int>(g.patterns.size()) && i == 0) p.name = "REST";
    const int hit_ttl = static_cast<int>(p.hits.size()) + 1;
    // The record's own size, including these two bytes: 50 fixed bytes and 6 for each hit. A
    // pattern with one hit has two records with its end marker, so 62 bytes.
    put16(out, 50 + 6 * hit_ttl);
    put_field(out, p.name, 20);
    put16(out, p.flags);
    put16(out, p.spb);
    // A pattern is four beats long, so at 4 slices a beat it has 16.
    put16(out, 4 * p.spb);
    put16(out, hit_ttl);
    put_field(out, "", 20);
    for (const RawHit& h : p.hits) {
      for (int b : {h.nslice, h.dslice, h.key, h.volume, h.hitcode, h.note}) {
        out.push_back(static_cast<uint8_t>(b));
      }
    }
    // The end marker has the shape of a hit, with 127 in both slice fields.
    out.insert(out.end(), {127, 127, 0, 0, 0, 0});
  }
  for (const auto& [code, param] : g.song) {
    out.push_back(static_cast<uint8_t>(code));
    out.push_back(static_cast<uint8_t>(param));
  }
  out.insert(out.end(), 8, 0);
  return out;
}

// Gives each key a name the tests can predict, so the expected rows below can be written out in
// full.
std::string label(int key) {
  return "k" + std::to_string(key);
}

// Prints the image as a grid and compiles that again. The text is handed out before compiling, so
// a caller can still show it when the compiler throws; when the printer refuses, it stays as it
// was.
std::vector<uint8_t> round_trip(const std::vector<uint8_t>& img, std::string* text = nullptr) {
  const std::string grid = kitgen::grid_text(img, label);
  if (text) *text = grid;
  return kitgen::compile_program(grid, "grid", kitgen::GridFor::drum_file);
}

RawPattern rest() {
  return {"REST", 4, {}};
}

// Awkward but sound drum files, each a thing the format holds that the kit's sources never use.
struct Awkward {
  const char* what;
  RawProgram program;
};

// The order matters: TheTextSaysWhatItHolds and OnePatternAlone pick files by their index, so a
// new one belongs at the end.
std::vector<Awkward> awkward_files() {
  std::vector<RawHit> full;
  full.reserve(63);
  // Four keys on each of the slices 0 to 15, in rising order and without a pair repeated. The last
  // hit, i = 62, is key 37 on slice 15 with volume 125. The volumes are all odd and differ, so a
  // mix-up of hits would show.
  for (int i = 0; i < 63; ++i) full.push_back({i / 4, 16, 35 + i % 4, 1 + 2 * i});
  return {
      {"exact volumes, volume 0, keys above 127",
       {"Keys",
        137,
        40,
        {rest(),
         {"Odd",
          4,
          {{0, 16, 35, 1},
           {0, 16, 200, 127},
           {2, 16, 35, 62},
           {4, 16, 38, 0},
           {6, 16, 255, 95},
           {8, 16, 128, 40},
           {15, 16, 35, 126}}}},
        {{0, 1}}}},
      {"hits in REST, REST renamed and at 2 a beat",
       {"", 100, 40, {{"Not rest", 2, {{0, 8, 42, 63}, {4, 8, 38, 127}}}}, {{0, 0}, {0, 0}}}},
      {"empty song, empty patterns of other resolutions, one named",
       {"", 50, 40, {rest(), {"", 3, {}}, {"Named", 4, {}}, {"", 2, {}}}, {}}},
      {"skipped song lines",
       {"Skips",
        200,
        40,
        {rest(), {"A", 4, {{0, 16, 36, 127}}}},
        {{0, 1}, {1, 0}, {255, 255}, {7, 99}, {0, 39}}}},
      {"names with odd characters and bytes after their end",
       {std::string("Q\"uote \\ back\x01\xB0\xFF") + std::string("\0old name", 9),
        100,
        40,
        {rest(),
         {std::string("AB\0CDEFGHIJKLMNOPQ", 18), 4, {{0, 16, 35, 127}}},
         {"1234567890123456789", 4, {}},
         {"#not a comment", 4, {}}},
        {}}},
      {"a name that fills its field",
       {std::string(39, 'x'), 100, 40, {rest(), {std::string(19, 'y'), 4, {}}}, {}}},
      {"hits stored against other resolutions",
       {"Res",
        100,
        40,
        {rest(),
         {"Half",
          2,
          {{0, 8, 35, 127},
           {1, 12, 42, 63},
           {4, 16, 38, 95},
           {2, 8, 42, 31},
           {3, 8, 35, 127},
           {6, 12, 36, 127},
           {15, 16, 35, 40}}}},
        {{0, 1}}}},
      {"one place in two resolutions",
       {"",
        100,
        40,
        {rest(), {"Same", 3, {{4, 16, 38, 127}, {3, 12, 42, 63}, {2, 8, 36, 95}}}},
        {}}},
      {"orders the rows cannot give",
       {"",
        100,
        40,
        {rest(),
         {"Cycle",
          4,
          {{0, 16, 36, 127},
           {0, 16, 42, 63},
           {4, 16, 42, 63},
           {4, 16, 38, 127},
           {8, 16, 38, 127},
           {8, 16, 36, 127},
           {12, 16, 42, 63},
           {12, 16, 36, 127}}}},
        {}}},
      {"63 hits", {"Full", 100, 40, {rest(), {"Full", 4, full}}, {{0, 1}}}},
      {"fewer patterns than 40",
       {"Three", 100, 3, {rest(), {"One", 4, {{0, 16, 35, 127}}}}, {{0, 1}, {0, 7}}}},
      {"no patterns at all", {"None", 100, 0, {}, {}}},
  };
}

TEST(GridRoundTrip, TheBuiltInProgramsComeBackByteForByte) {
  int programs = 0;
  for (const kittest::Record& r : kittest::walk(datastorage, datastorage_len)) {
    // Type 1 records are programs; the instruments between here and the end of the block have no
    // grid.
    if (r.type != 1) continue;
    ++programs;
    const std::vector<uint8_t> img(r.payload, r.payload + r.length);
    std::string text;
    EXPECT_EQ(round_trip(img, &text), img) << "program " << int{r.key} << ":\n" << text;
    EXPECT_EQ(text.find("order "), std::string::npos) << "rows alone give the kit's hit order";
  }
  // Without this count a walk that found no programs would pass.
  EXPECT_EQ(programs, 3);
}

TEST(GridRoundTrip, AwkwardFilesComeBackByteForByte) {
  for (const Awkward& a : awkward_files()) {
    SCOPED_TRACE(a.what);
    const std::vector<uint8_t> img = image(a.program);
    // Declared outside the try, so that the handler can show the grid that failed to compile.
    std::string text;
    try {
      EXPECT_EQ(round_trip(img, &text), img) << text;
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << "\n" << text;
    }
  }
}

TEST(GridRoundTrip, TheTextSaysWhatItHolds) {
  const std::vector<Awkward> files = awkward_files();
  // Prints the file at that index anew for each expected line. In file 0 the volumes 1, 62 and 126
  // of key 35 show as light, light and dark cells with the numbers behind the row, while the 127
  // of key 200 is a full cell and needs no number.
  const auto text_of = [&](size_t i) { return kitgen::grid_text(image(files[i].program), label); };
  // clang-format off
  const std::pair<size_t, const char*> wanted[] = {
    {0, "35 k35       |░.░.|....|....|...▓|  1 62 126\n"},
    {0, "38 k38       |....|0...|....|....|\n"},
    {0, "200 k200      |█...|....|....|....|\n"},
    {1, "pattern 0 \"Not rest\" 2\n42 k42       |▒.|..|..|..|\n"},
    {2, "pattern 1 \"\" 3\n\npattern 2 \"Named\" 4\n\npattern 3 \"\" 2\n"},
    {3, "song 1 skip:1:0 skip:255:255 skip:7:99 39\n"},
    {4, "program \"Q\\\"uote \\\\ back\\x01\\xB0\\xFF\\x00old name\"\n"},
    {4, "pattern 1 \"AB\" 4 leftover \"CDEFGHIJKLMNOPQ\"\n"},
    {6, "pattern 1 \"Half\" 2\n35 k35       |█.|.█|..|..|\n"},
    {6, "42 k42       |.▒.|...|...|...|\n"},
    {6, "35 k35       |....|....|....|...░|  40\n"},
    {8, "order "},
    {10, "patterns 3\n"},
    {11, "patterns 0\n"},
  };
  // clang-format on
  for (const auto& [i, line] : wanted) {
    const std::string text = text_of(i);
    // Searches for a piece of the text, so an entry can be part of a line or run over several, as
    // where empty patterns must follow one another directly.
    EXPECT_NE(text.find(line), std::string::npos) << files[i].what << ": " << line << "\n" << text;
  }
}

TEST(GridRoundTrip, OnePatternAlone) {
  const std::vector<uint8_t> img = image(awkward_files()[0].program);
  const std::string one = kitgen::grid_text(img, label, 1);
  // rfind from position 0 finds the text only at the very start, so nothing may stand before the
  // pattern's line.
  EXPECT_EQ(one.rfind("pattern 1 \"Odd\" 4\n", 0), 0u) << one;
  EXPECT_EQ(one.find("program"), std::string::npos);
  // A pattern without hits is its head line alone.
  EXPECT_EQ(kitgen::grid_text(img, label, 0), "pattern 0 \"REST\" 4\n");
  // Three patterns are numbered 0 to 2, so 3 is the first number that does not exist.
  EXPECT_THROW(kitgen::grid_text(image({"", 100, 3, {}, {}}), label, 3), kitgen::GridRefusal);
}

// Whatever bytes a damaged file holds, the printer either refuses it or gives text that compiles
// back to those very bytes; and the compiler, fed damaged text, refuses or compiles.
TEST(GridRoundTrip, DamagedFilesAreRefusedOrComeBackExactly) {
  // A fixed seed gives the same damage in every run, so the trial named in a failure can be
  // repeated.
  std::mt19937 rng(1234);
  int printed = 0, refused = 0;
  for (const Awkward& a : awkward_files()) {
    const std::vector<uint8_t> base = image(a.program);
    for (int trial = 0; trial < 300; ++trial) {
      std::vector<uint8_t> img = base;
      const int changes = 1 + static_cast<int>(rng() % 3);
      for (int k = 0; k < changes; ++k) {
        // A drawn byte may equal the one it replaces, so a file can come through unharmed; it must
        // then print and compile like the others.
        img[rng() % img.size()] = static_cast<uint8_t>(rng());
      }
      // Every tenth trial is cut short as well, to any length from 0 to one below the full size.
      if (trial % 10 == 0) img.resize(rng() % img.size());
      try {
        const std::string text = kitgen::grid_text(img, label);
        ++printed;
        // A SourceError thrown here has no handler in this test and fails it, as it should: text
        // the printer made must compile. Only the damaged copy below may be refused by the
        // compiler.
        EXPECT_EQ(kitgen::compile_program(text, "grid", kitgen::GridFor::drum_file), img)
            << a.what << ", trial " << trial << "\n"
            << text;
        std::string damaged = text;
        for (int k = 0; k < 3; ++k) damaged[rng() % damaged.size()] = static_cast<char>(rng());
        // Compiling the damaged text may succeed or throw SourceError, and the result is not
        // looked at. An exception of another type fails the test.
        try {
          kitgen::compile_program(damaged, "grid", kitgen::GridFor::drum_file);
        } catch (const kitgen::SourceError&) {
        }
      } catch (const kitgen::GridRefusal&) {
        ++refused;
      }
    }
  }
  // Both outcomes have to occur often among the 12 x 300 trials. If the printer refused nearly
  // everything, or accepted it, the loop would say little about the other half.
  EXPECT_GT(printed, 100);
  EXPECT_GT(refused, 100);
}

// What a drum file can hold but a grid cannot give back, or what the program mends on loading:
// each refused with its reason.
TEST(GridRefusals, SayWhyTheFileCannotComeBack) {
  // The reason is a piece of the message, so the wording around it may change.
  struct Case {
    const char* why;
    std::vector<uint8_t> img;
  };
  const RawPattern one_hit{"P", 4, {{0, 16, 35, 127}}};
  // A file that would be accepted as it stands, so that each case below is refused for the one
  // thing it changes.
  RawProgram plain{"", 100, 40, {rest(), one_hit}, {{0, 1}}};
  // Changes a copy of the plain program before it is written, so sizes and counts still fit the
  // change.
  auto with = [&](auto change) {
    RawProgram g = plain;
    change(g);
    return image(g);
  };
  // Changes one byte of the finished image, for places RawProgram has no field for, such as
  // reserved bytes, the version or the end marker.
  auto poke = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> img = image(plain);
    img[at] = value;
    return img;
  };
  // 94 bytes of header and 56 of pattern 0, which holds only its end marker (50 + 6). From here
  // the reserved bytes start at 30, the hit at 50 and the end marker at 56.
  const size_t p1 = 94 + 56;  // pattern 1's record
  std::vector<uint8_t> extra = image(plain);
  // The tail must be exactly eight zero bytes; this makes it nine, and the next image has seven.
  extra.push_back(0);
  std::vector<uint8_t> short_tail = image(plain);
  short_tail.pop_back();
  std::vector<uint8_t> cut = image(plain);
  // Ends 20 bytes into pattern 1's record, inside its name.
  cut.resize(94 + 56 + 20);
  const Case cases[] = {
      {"the program's name fills its 40 bytes",
       with([](RawProgram& g) { g.name = std::string(40, 'n'); })},
      {"tempo 20 is outside 50..200 (the program holds it to 50",
       with([](RawProgram& g) { g.tempo = 20; })},
      {"tempo 300 is outside 50..200 (the program holds it to 200",
       with([](RawProgram& g) { g.tempo = 300; })},
      {"the header's 40 reserved bytes are not all zero", poke(60, 1)},
      {"pattern 1: its name fills its 20 bytes",
       with([](RawProgram& g) { g.patterns[1].name = std::string(20, 'a'); })},
      {"pattern 1: its reserved flags are not zero",
       with([](RawProgram& g) { g.patterns[1].flags = 2; })},
      {"pattern 1: its 20 reserved bytes are not all zero", poke(p1 + 40, 9)},
      {"pattern 1, hit 1: volume 200 is above 127",
       with([](RawProgram& g) { g.patterns[1].hits[0].volume = 200; })},
      {"pattern 1, hit 1: its two reserved bytes are not zero",
       with([](RawProgram& g) { g.patterns[1].hits[0].note = 1; })},
      {"pattern 1: the bytes of its end marker", poke(p1 + 50 + 6 + 3, 5)},
      {"after the song the file holds 9 bytes", extra},
      {"after the song the file holds 7 bytes", short_tail},
      {"after the song the file holds 8 bytes", poke(image(plain).size() - 1, 1)},
      // What the program refuses to load at all.
      {"not a drum file", poke(6, 2)},
      {"the file ends inside pattern 1", cut},
      {"pattern 1: hits out of order", with([](RawProgram& g) {
         // The second hit lies before the first, and the order is by place in the pattern.
         g.patterns[1].hits = {{4, 16, 35, 127}, {0, 16, 38, 127}};
       })},
      {"pattern 1: one key twice at one place", with([](RawProgram& g) {
         // 4 of 16 and 2 of 8 are both a quarter of the way in, so the key strikes twice at one
         // place although the numbers differ.
         g.patterns[1].hits = {{4, 16, 35, 127}, {2, 8, 35, 127}};
       })},
      {"pattern 1, hit 1: outside the pattern",
       with([](RawProgram& g) { g.patterns[1].hits[0].dslice = 10; })},
      {"song line 1 plays pattern 40", with([](RawProgram& g) {
         g.song.push_back({0, 40});
       })},
  };
  for (const Case& c : cases) {
    try {
      const std::string text = kitgen::grid_text(c.img, label);
      ADD_FAILURE() << c.why << ": printed\n" << text;
    } catch (const kitgen::GridRefusal& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
  }
}

// A drum file's grid may say more than a kit source, and no more than a drum file can hold.
TEST(GridRefusals, CompileRefusesWhatADrumFileCannotHoldWithFileAndLine) {
  struct Case {
    const char* body;
    const char* error;
  };
  // clang-format off
  const Case cases[] = {
    {"pattern 1 \"A\" 4\n256 X |█...|....|....|....|\n",              "g:4:1: key 256 outside 0..255"},
    {"pattern 1 \"A\" 4\n35 X |█...|....|....|....| 128\n",           "g:4:28: volume 128 outside 0..127"},
    {"pattern 1 \"A\" 4\n35 X |0...|....|....|....| 5\n",             "g:4: volume 5 does not show"},
    {"pattern 1 \"A\" 4\n35 X |░...|....|....|....| 0\n",             "g:4: volume 0 does not show"},
    {"pattern 1 \"A\" 4\n35 X |█...|....|....|...|\n",                "g:4:25: row has 15 cells, not 8, 12 or 16"},
    {"pattern 1 \"A\" 4\n35 X |█...|....|....|....|\n"
     "35 Y |..█.|....|....|....|\n",                                  "g:5: key 35 has a second row of 16 cells"},
    {"pattern 1 \"A\" 2\n35 X |█.|..|..|..|\n"
     "35 Y |█...|....|....|....|\n",                                  "g:5: key 35 has a hit in cell 1 of 16"},
    {"pattern 1 \"A\" 4\n35 X |█...|....|....|....|\n"
     "38 Y |█...|....|....|....|\norder 0 35 42\n",                   "g:6: the keys given are not those"},
    {"pattern 1 \"A\" 4\n35 X |█...|....|....|....|\norder 2 35 38\n", "g:5: the keys given are not those"},
    {"pattern 1 \"A\" 4\norder 0 35\n",                               "g:4: order takes the keys of two"},
    {"pattern 1 \"A\" 4\norder 0/10 35 38\n",                         "g:4: a place counts against 8, 12"},
    {"pattern 1 \"A\" 4\norder 16 35 38\n",                           "g:4: slice 16 outside 0..15"},
    {"order 0 35 38\n",                                               "g:3: order before any pattern"},
    {"song 1 skip:0:1\n",                                             "g:3: a skipped song line has a code"},
    {"song 1 skip:3\n",                                               "g:3: \"skip:3\" is not a skipped"},
    {"song 1 40\n",                                                   "g:3:8: song pattern 40 outside 0..39"},
    {"patterns 41\n",                                                 "g:3:10: patterns 41 outside 0..40"},
    {"patterns 3\npattern 5 \"A\" 4\n",                               "g:4: pattern 5 is beyond the 3 patterns of line 3"},
    {"pattern 1 \"A\\q\" 4\n",                                        "g:3: unknown escape \\q"},
    {"pattern 1 \"A\\x4\" 4\n",                                       "g:3: \\x in a name takes two"},
    {"pattern 1 \"\\x411234567890123456789\" 4\n",                     "longer than 19"},
    {"pattern 0 \"R\" 4\npattern 0 \"S\" 4\n",                        "g:4: pattern 0 given twice"},
  };
  // clang-format on
  for (const Case& c : cases) {
    try {
      // Columns count characters and not bytes. In the row with volume 128 the full block is one
      // column, which puts the number at 28.
      kitgen::compile_program(std::string("program \"T\"\ntempo 120\n") + c.body, "g",
                              kitgen::GridFor::drum_file);
      ADD_FAILURE() << "compiled: " << c.body;
    } catch (const kitgen::SourceError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

// The kit's sources keep the stricter rules of the built-in programs.
TEST(GridRefusals, TheKitKeepsItsOwnRules) {
  const char* bodies[] = {
      "pattern 0 \"R\" 4\n",
      "patterns 3\n",
      "song 1 skip:1:0\n",
      "pattern 1 \"A\" 2\n35 X |█...|....|....|....|\n",
      "pattern 1 \"A\" 4\n35 X |0...|....|....|....|\n",
  };
  for (const char* body : bodies) {
    // The rules argument is left out, so this also holds the default to the kit's strict rules.
    // Several of these bodies are things the drum-file tests above rely on, such as a renamed
    // pattern 0 or a skipped song line.
    EXPECT_THROW(kitgen::compile_program(std::string("program \"T\"\ntempo 120\n") + body, "k"),
                 kitgen::SourceError)
        << body;
  }
}

}  // namespace

// Grids typed on an ordinary keyboard, checked as a person types them.
TEST(GridTyped, AsciiCellsAndAByteOrderMarkCompileAsTheBlockCharacters) {
  const std::string head = "program \"T\"\ntempo 120\npattern 1 \"A\" 4\n";
  const std::string blocks = head +
                             "42 HH |\u2593.\u2592.|\u2593.\u2592.|\u2593.\u2592.|\u2593...|\n" +
                             "38 SD |....|\u2588..\u2591|.\u2591..|\u2588..\u2591|\n" +
                             "35 BD |\u2588...|..\u2593.|..\u2588.|.\u2593..|  127 95 127 100\n";
  // The same rows with keyboard characters: 4, x and X stand for the full block, 3, 2 and 1 for
  // the lighter shades in falling order, and - for an empty cell like the dot.
  const std::string typed = head + "42 HH |3.2.|3-2-|3.2.|3...|\n" +
                            "38 SD |----|x--1|-1--|X..1|\n" +
                            "35 BD |4...|..3.|..4.|.3..|  127 95 127 100\n";
  for (const auto rules : {kitgen::GridFor::kit, kitgen::GridFor::drum_file}) {
    const std::vector<uint8_t> want = kitgen::compile_program(blocks, "g", rules);
    EXPECT_EQ(kitgen::compile_program(typed, "g", rules), want);
    // The three bytes are the UTF-8 byte order mark some editors put first; it must not become
    // part of the word "program".
    EXPECT_EQ(kitgen::compile_program("\xEF\xBB\xBF" + typed, "g", rules), want);
  }
}

TEST(GridTyped, BarsCellsAndCountsAreCheckedWithLineAndColumn) {
  struct Case {
    // Chooses the rules, since the same row can fail with another message: 17 cells are measured
    // against the pattern's 16 for the kit, but against 8, 12 or 16 for a drum file.
    bool file;
    const char* row;
    const char* error;
  };
  // clang-format off
  const Case cases[] = {
    {true,  "35 X |x..|.....|....|....|", "g:4:10: a bar after cell 3, inside a beat: a bar stands after every 4 cells"},
    {true,  "35 X |x...|....|........|",  "g:4:25: no bar where beat 3 ends (after cell 12)"},
    {true,  "35 X |x...|....|....|....||", "g:4:26: a bar after cell 16"},
    {true,  "35 X |x...|....|....|....",  "g:4:22: cells after the last bar: a row ends with a bar"},
    {true,  "35 X x...............",        "g:4: row without its cells between bars"},
    {true,  "35 X |xy..|....|....|....|", "g:4:8: cell 2 holds \"y\"; a cell holds . or - (nothing), 1 2 3 4"},
    {false, "35 X |x...|0...|....|....|", "g:4:12: cell 5 holds \"0\""},
    {true,  "35 X |x...|\u2591\u2591\u2591\u2591|....|...#|", "g:4:25: cell 16 holds \"#\""},
    {false, "35 X |x....|....|....|....|", "g:4:27: row has 17 cells; its pattern has 16 (4 a beat)"},
    {false, "35 X |x..|...|...|...|",      "g:4:22: row has 12 cells; its pattern has 16 (4 a beat)"},
    {true,  "35 X |x....|....|....|....|", "g:4:27: row has 17 cells, not 8, 12 or 16"},
    {true,  "35 X |x...|....|....|....| 127 x", "g:4:32: expected volume"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const std::string src =
        std::string("program \"T\"\ntempo 120\npattern 1 \"A\" 4\n") + c.row + "\n";
    try {
      kitgen::compile_program(src, "g", c.file ? kitgen::GridFor::drum_file : kitgen::GridFor::kit);
      ADD_FAILURE() << "compiled";
    } catch (const kitgen::SourceError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

// The name, its NUL and the leftover share one field of 20 bytes. ABCDEFGHIJ and 1234567890 need
// 10 + 1 + 10 = 21, which is why the last grid here is refused.
TEST(GridTyped, PatternsClearedByNewShowNoOldNameAndStillComeBackExactly) {
  // New leaves the old names behind the NUL that empties them.
  RawProgram g{"", 100, 40, {rest()}, {}};
  // The length is given because the text holds NULs; without it the string would end at the first
  // one and the old name would be lost.
  g.patterns.push_back({std::string("\0Rock 1", 7), 4, {}});
  g.patterns.push_back({std::string("Ab\0Ballad 2", 11), 3, {{0, 12, 35, 127}}});
  g.patterns.push_back({std::string("\0\0\0x", 4), 4, {}});
  const std::vector<uint8_t> img = image(g);
  std::string text;
  EXPECT_EQ(round_trip(img, &text), img);
  EXPECT_NE(text.find("pattern 1 \"\" 4 leftover \"Rock 1\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("pattern 2 \"Ab\" 3 leftover \"Ballad 2\"\n"), std::string::npos) << text;
  // The first NUL ends the empty name and is left out of the leftover; the two after it belong to
  // the old bytes and are printed as escapes.
  EXPECT_NE(text.find("pattern 3 \"\" 4 leftover \"\\x00\\x00x\"\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\\x00R"), std::string::npos) << text;
  // What a field cannot hold is refused.
  EXPECT_THROW(
      kitgen::compile_program("program \"\"\ntempo 100\npattern 1 \"ABCDEFGHIJ\" 4 leftover "
                              "\"1234567890\"\n",
                              "g", kitgen::GridFor::drum_file),
      kitgen::SourceError);
}
