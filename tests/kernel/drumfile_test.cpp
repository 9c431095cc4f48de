/*
 * Checks saving and loading of drum programs: the exact sizes and values, the refusal of damaged
 * files, the mending of odd values and the safety of the old file when a save fails. The tests
 * build a FileProgram, often from groove(), spoil a part of it, turn it into bytes with
 * drum_file() and load those from the working directory. They then look at the global tables
 * `grvhdr`, `song` and `pattern`, which carry state from one load to the next, so tests that load
 * repeatedly set them up anew where leftovers would matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "dosfile.h"
#include "fixture.h"
#include "grvkern.h"
#include "sb_double.h"

namespace fs = std::filesystem;
using DrumFileTest = KernelTest;

namespace {

// What the mixer and the editor rely on, for every pattern of the table.
void expect_tables_sound() {
  // A pattern counts its end marker as a hit, so `hit_ttl` is at least 1 and the last entry has
  // 127 as its `nslice`. The entries before it must lie inside the pattern, as `nslice` counts
  // from 0 and stays below `dslice`. A failed ASSERT leaves only this function, so a caller that
  // has to stop as well must check for it.
  for (int idx = 0; idx < MAX_PATTERNS; ++idx) {
    const PATTERN& p = pattern[idx];
    SCOPED_TRACE(idx);
    ASSERT_GE(p.hit_ttl, 1);
    ASSERT_LE(p.hit_ttl, 64);
    ASSERT_TRUE(p.dslice == 8 || p.dslice == 12 || p.dslice == 16);
    ASSERT_EQ(p.dslice, 4 * p.slices_per_beat);
    ASSERT_EQ(p.hit[p.hit_ttl - 1].nslice, 127);
    for (int i = 0; i + 1 < p.hit_ttl; ++i) {
      ASSERT_NE(p.hit[i].nslice, 127);
      ASSERT_LT(p.hit[i].nslice, p.hit[i].dslice);
      ASSERT_LE(p.hit[i].volume, 127);
    }
    ASSERT_NE(std::memchr(p.name, 0, sizeof p.name), nullptr);
  }
  ASSERT_GE(grvhdr.song_ttl, 0);
  ASSERT_LE(grvhdr.song_ttl, 175);
  ASSERT_GE(grvhdr.tempo, 50);
  ASSERT_LE(grvhdr.tempo, 200);
  for (int i = 0; i < grvhdr.song_ttl; ++i) {
    // Only lines with code 0 name a pattern, so the parameters of other lines are not held to the
    // table's 40 entries.
    if (song[i].songcode == 0) {
      ASSERT_LT(song[i].param, 40);
    }
  }
}

FileProgram groove() {
  FileProgram g("Groove", 120);
  // A hit is given as slice, slices per pattern, key and volume. With the end marker Beat has 3
  // entries and takes 50 + 3 * 6 = 68 bytes; Swing has 4 and takes 74. At slice 2 of Swing key 42
  // comes before 35: hits are ordered by slice, not by key.
  g.patterns = {FilePattern("REST"), FilePattern("Beat", 4, {{0, 16, 35, 100}, {4, 16, 38, 90}}),
                FilePattern("Swing", 3, {{0, 12, 42, 60}, {2, 12, 42, 50}, {2, 12, 35, 70}})};
  g.song = {{0, 1}, {0, 2}, {0, 1}};
  return g;
}

}  // namespace

TEST_F(DrumFileTest, TheEmptyProgramIs2342BytesAndComesBack) {
  std::strcpy(grvhdr.name, "Nothing");
  grvhdr.tempo = 77;
  ASSERT_EQ(dsq_save("EMPTY"), 1);
  // The header takes 94 bytes, each of the 40 patterns 56 for its fixed part and the marker, and
  // the trailer 8: 94 + 2240 + 8 = 2342.
  EXPECT_EQ(fs::file_size("EMPTY.GRV"), 2342u);
  dsq_reset();
  ASSERT_EQ(dsq_load("EMPTY"), 1);
  EXPECT_STREQ(grvhdr.name, "Nothing");
  EXPECT_EQ(grvhdr.tempo, 77);
  EXPECT_EQ(grvhdr.song_ttl, 0);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(pattern[i].hit_ttl, 1);
}

TEST_F(DrumFileTest, ExtensionsOnSaveAndLoad) {
  // A save replaces the extension it is given, while a load adds .GRV only to a name without one.
  ASSERT_EQ(dsq_save("SONG.TXT"), 1);
  EXPECT_TRUE(fs::exists("SONG.GRV"));
  EXPECT_FALSE(fs::exists("SONG.TXT"));
  EXPECT_EQ(dsq_load("SONG"), 1);
  EXPECT_EQ(dsq_load("SONG.TXT"), 0);  // taken as it is: not there
  fs::copy_file("SONG.GRV", "SONG.TXT");
  EXPECT_EQ(dsq_load("SONG.TXT"), 1);
  // DOS names: backslashes, drive C: for the host's root, any case.
  fs::create_directory("sub");
  // The directory is found although its case differs, and the new file gets its name as given. The
  // load further down finds it as "deep" too.
  ASSERT_EQ(dsq_save("SUB\\DEEP"), 1);
  EXPECT_TRUE(fs::exists("sub/DEEP.GRV"));
  const std::string dos = "C:" + (fs::current_path() / "sub" / "deep").string();
  std::string with_backslashes = dos;
  for (char& c : with_backslashes)
    if (c == '/') c = '\\';
  EXPECT_EQ(dsq_load(with_backslashes.c_str()), 1);
  EXPECT_EQ(dsq_load("D:\\SONG.GRV"), 0);
}

TEST_F(DrumFileTest, AFileWrittenByHandLoadsExactly) {
  // The bytes come from the test's own writer, so a mistake shared by dsq_save() and dsq_load()
  // cannot hide here.
  write_file("GROOVE.GRV", drum_file(groove()));
  ASSERT_EQ(dsq_load("GROOVE"), 1) << dsq_file_errmsg();
  EXPECT_STREQ(grvhdr.name, "Groove");
  EXPECT_EQ(grvhdr.tempo, 120);
  EXPECT_EQ(grvhdr.song_ttl, 3);
  EXPECT_EQ(song[1].param, 2);
  EXPECT_STREQ(pattern[2].name, "Swing");
  EXPECT_EQ(pattern[2].dslice, 12);
  EXPECT_EQ(pattern[2].hit_ttl, 4);
  EXPECT_EQ(pattern[2].hit[2].midicode, 35);
  EXPECT_EQ(pattern[2].size, 50 + 6 * 4);
}

TEST_F(DrumFileTest, SaveThenLoadGivesEveryPatternBack) {
  write_file("GROOVE.GRV", drum_file(groove()));
  ASSERT_EQ(dsq_load("GROOVE"), 1);
  // Fills pattern 7 to its limit: 20 keys on each of slices 0, 1 and 2 and 3 keys on slice 3 make
  // 63 hits, and the marker is the 64th entry. Its size is then 50 + 64 * 6 = 434.
  for (int i = 0; i < 63; ++i)
    dsq_set_hit_volume(7, static_cast<int16_t>(35 + i % 20), static_cast<int16_t>(i / 20), 33);
  pattern[3].size = 440;  // stale in memory; a save puts it right
  PATTERN before[MAX_PATTERNS];
  std::memcpy(before, pattern, sizeof before);
  ASSERT_EQ(dsq_save("COPY"), 1);
  EXPECT_EQ(pattern[3].size, 56);
  EXPECT_EQ(pattern[7].size, 434);
  // Spoils the counts in memory, so that the tables cannot pass the comparison without being
  // loaded.
  for (PATTERN& p : pattern) p.hit_ttl = 1;
  ASSERT_EQ(dsq_load("COPY"), 1);
  for (int idx = 0; idx < MAX_PATTERNS; ++idx) {
    const PATTERN& p = pattern[idx];
    EXPECT_EQ(p.size, 50 + 6 * p.hit_ttl);
    // The first two bytes are the size, which was stale in the copy and is checked by itself
    // above. The comparison ends with the marker, since what lies behind it in memory is not part
    // of the file.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&p) + 2,
                          reinterpret_cast<const uint8_t*>(&before[idx]) + 2, p.size - 2u),
              0)
        << "pattern " << idx;
  }
  // 37 patterns with the marker alone, then Beat, Swing and the full one; song; trailer.
  EXPECT_EQ(fs::file_size("COPY.GRV"), 94 + 37 * 56 + 68 + 74 + 434 + 3 * 2 + 8u);
}

TEST_F(DrumFileTest, FewerStoredPatternsLeaveTheRestAsTheyWere) {
  FileProgram ten("Ten");
  ten.pattern_ttl = 10;
  write_file("TEN.GRV", drum_file(ten));
  // Pattern 12 lies beyond the ten stored ones and must keep its hit; pattern 5 is among them and
  // must lose its own. The save then writes ten patterns again, not 40.
  set_pattern(12, 2, {{0, 8, 38, 50}});
  set_pattern(5, 2, {{0, 8, 38, 50}});
  ASSERT_EQ(dsq_load("TEN"), 1);
  EXPECT_EQ(grvhdr.pattern_ttl, 10);
  EXPECT_EQ(pattern[5].hit_ttl, 1);
  EXPECT_EQ(pattern[12].hit_ttl, 2);
  ASSERT_EQ(dsq_save("TEN2"), 1);
  EXPECT_EQ(fs::file_size("TEN2.GRV"), 94 + 10 * 56 + 8u);
}

TEST_F(DrumFileTest, DamagedFilesAreRefusedAndNeverReachTheTables) {
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  };
  std::vector<Case> cases;
  // Each case starts from a fresh groove() and damages one thing, so the expected message points
  // at that fault. The message needs to be only a part of the real one.
  auto with = [&](const char* what, const char* message, auto damage) {
    FileProgram g = groove();
    damage(g);
    cases.push_back({what, drum_file(g), message});
  };
  with("version 2", "not a drum file", [](FileProgram& g) { g.version = 2; });
  with("176 song lines", "not a drum file", [](FileProgram& g) { g.song_ttl = 176; });
  with("negative song", "not a drum file", [](FileProgram& g) { g.song_ttl = -1; });
  with("41 patterns", "not a drum file", [](FileProgram& g) { g.pattern_ttl = 41; });
  with("negative patterns", "not a drum file", [](FileProgram& g) { g.pattern_ttl = -3; });
  with("size 441", "beyond 440", [](FileProgram& g) { g.patterns[1].size = 441; });
  with("size 49", "too short", [](FileProgram& g) { g.patterns[1].size = 49; });
  with("size 1", "too short", [](FileProgram& g) { g.patterns[1].size = 1; });
  with("size 0", "too short", [](FileProgram& g) { g.patterns[1].size = 0; });
  with("size against hit count", "disagrees", [](FileProgram& g) {
    g.patterns[1].hit_ttl = 2;
    // Three entries take 68 bytes, but a count of 2 calls for 62.
    g.patterns[1].size = 68;  // what the two hits and the marker take
  });
  with("hit count 0", "hit count", [](FileProgram& g) {
    g.patterns[1].hit_ttl = 0;
    g.patterns[1].size = 56;
  });
  with("hit count 65", "hit count", [](FileProgram& g) {
    g.patterns[1].hit_ttl = 65;
    // 50 + 65 * 6 = 440, so the size is within its limit and agrees with the count; only the count
    // itself is one too high.
    g.patterns[1].size = 440;
  });
  with("no end marker", "no end", [](FileProgram& g) {
    g.patterns[1].no_marker = true;
    g.patterns[1].hit_ttl = 2;
  });
  with("marker early", "ends early", [](FileProgram& g) {
    g.patterns[1].hits.insert(g.patterns[1].hits.begin(), {127, 127, 0, 0});
  });
  with("out of order", "out of order",
       [](FileProgram& g) { std::swap(g.patterns[1].hits[0], g.patterns[1].hits[1]); });
  with("key twice at a place", "twice", [](FileProgram& g) {
    // Key 42 is already at slice 2, with key 35 between the two. Comparing neighbours alone would
    // miss it.
    g.patterns[2].hits.push_back({2, 12, 42, 1});
  });
  with("hit against 10 slices", "outside",
       [](FileProgram& g) { g.patterns[1].hits[1].dslice = 10; });
  with("hit past the pattern", "outside", [](FileProgram& g) {
    // The slices of this pattern run from 0 to 15, so 16 is the first one outside.
    g.patterns[1].hits[1] = {16, 16, 38, 90};
  });
  with("hit against 0 slices", "outside", [](FileProgram& g) { g.patterns[1].hits[1].dslice = 0; });
  with("5 slices per beat", "resolution",
       [](FileProgram& g) { g.patterns[1].slices_per_beat = 5; });
  with("dslice 20", "resolution", [](FileProgram& g) { g.patterns[1].dslice = 20; });
  with("dslice 0", "resolution", [](FileProgram& g) {
    // Both are zero, so the rule that `dslice` is four times `slices_per_beat` still holds. The
    // load must refuse the value 0 itself.
    g.patterns[1].dslice = 0;
    g.patterns[1].slices_per_beat = 0;
  });
  with("song plays pattern 45", "does not exist", [](FileProgram& g) { g.song[1] = {0, 45}; });
  {
    Bytes b = drum_file(groove());
    // The header, the whole of pattern 0 and 30 bytes of pattern 1.
    b.resize(94 + 56 + 30);
    cases.push_back({"ends inside a pattern", b, "ends inside pattern 1"});
    Bytes s = drum_file(groove());
    // Without the 8 bytes of the trailer and 3 of the song's 6, the file stops in the middle of
    // the second song line.
    s.resize(s.size() - 8 - 3);
    cases.push_back({"ends inside the song", s, "ends inside the song"});
    Bytes head = drum_file(groove());
    head.resize(60);
    cases.push_back({"ends inside the header", head, "not a drum file"});
    cases.push_back({"empty file", Bytes{}, "not a drum file"});
    Bytes noise(3000);
    // A fixed seed gives the same noise in every run.
    std::mt19937 rng(7);
    for (uint8_t& v : noise) v = static_cast<uint8_t>(rng());
    cases.push_back({"noise", noise, "not a drum file"});
    Bytes sized = drum_file(groove());
    sized.resize(94 + 1);  // the size of pattern 0 half there
    cases.push_back({"ends inside a size", sized, "ends before pattern 0"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dsq_reset();
    // A failed load keeps the patterns it read before the fault, so those of the last case are
    // cleared away here. The song line set next must be gone after the load, which shows that a
    // refusal empties the song too.
    for (int i = 0; i < MAX_PATTERNS; ++i) dsq_clear_pattern(static_cast<int16_t>(i));
    set_pattern(1, 2, {{0, 8, 42, 11}});
    set_song({{0, 1}});
    write_file("BAD.GRV", c.file);
    EXPECT_EQ(dsq_load("BAD"), 0);
    EXPECT_NE(std::strstr(dsq_file_errmsg(), c.message), nullptr) << dsq_file_errmsg();
    EXPECT_EQ(grvhdr.song_ttl, 0);
    EXPECT_EQ(grvhdr.tempo, 100);
    expect_tables_sound();
  }
}

TEST_F(DrumFileTest, AFailedLoadKeepsThePatternsReadBeforeAndNotTheBadOne) {
  FileProgram g = groove();
  // Pattern 2 is played in 12 slices, so a hit against 9 does not fit. Patterns reach the table
  // one by one, each after its own check, so pattern 1 is already replaced when this one is
  // refused.
  g.patterns[2].hits[1].dslice = 9;
  write_file("BAD.GRV", drum_file(g));
  set_pattern(2, 2, {{0, 8, 42, 11}});
  EXPECT_EQ(dsq_load("BAD"), 0);
  EXPECT_STREQ(pattern[1].name, "Beat");  // read before the fault
  EXPECT_EQ(pattern[2].dslice, 8);        // the faulty one never arrived
  EXPECT_EQ(pattern[2].hit[0].volume, 11);
}

TEST_F(DrumFileTest, OutOfRangeValuesAreMended) {
  FileProgram g = groove();
  // Values out of range go to the nearest limit instead of failing the load: a tempo of 0 becomes
  // 50 and 900 becomes 200, and a volume of 200 becomes 127. Names that fill their field lose the
  // last character to the NUL, which leaves 19 of 20 and 39 of 40.
  g.tempo = 0;
  g.patterns[1].hits[0].volume = 200;
  g.patterns[1].name = std::string(25, 'N');  // fills all 20 bytes, no NUL
  g.name = std::string(45, 'P');
  write_file("MEND.GRV", drum_file(g));
  ASSERT_EQ(dsq_load("MEND"), 1) << dsq_file_errmsg();
  EXPECT_EQ(grvhdr.tempo, 50);
  EXPECT_EQ(pattern[1].hit[0].volume, 127);
  EXPECT_EQ(std::strlen(pattern[1].name), 19u);
  EXPECT_EQ(std::strlen(grvhdr.name), 39u);
  g.tempo = 900;
  write_file("MEND.GRV", drum_file(g));
  ASSERT_EQ(dsq_load("MEND"), 1);
  EXPECT_EQ(grvhdr.tempo, 200);
}

TEST_F(DrumFileTest, WhatTheFormatIgnoresIsAccepted) {
  FileProgram g = groove();
  g.patterns[1].hits.push_back({8, 16, 200, 90});  // a key no instrument can have
  g.song.push_back({3, 250});                      // a reserved line: its param is never read
  Bytes b = drum_file(g);
  Bytes tail(5000, 0xAB);
  b.insert(b.end(), tail.begin(), tail.end());  // behind the trailer
  write_file("ODD.GRV", b);
  EXPECT_EQ(dsq_load("ODD"), 1) << dsq_file_errmsg();
  Bytes no_trailer = drum_file(groove());
  // Dropping the last 8 bytes removes just the trailer; the load must do without it.
  no_trailer.resize(no_trailer.size() - 8);
  write_file("ODD.GRV", no_trailer);
  EXPECT_EQ(dsq_load("ODD"), 1);
}

TEST_F(DrumFileTest, DamagedFilesNeverHurtTheMixer) {
  const Bytes good = drum_file(groove());
  // The fixed seed makes a failing round repeatable by its number.
  std::mt19937 rng(2024);
  int loaded = 0;
  for (int round = 0; round < 400; ++round) {
    Bytes b = good;
    // One to six bytes get a random value, and about every fourth file is also cut short, possibly
    // to nothing.
    const int flips = 1 + static_cast<int>(rng() % 6);
    for (int f = 0; f < flips; ++f) b[rng() % b.size()] = static_cast<uint8_t>(rng());
    if (rng() % 4 == 0) b.resize(rng() % b.size());
    write_file("FUZZ.GRV", b);
    loaded += dsq_load("FUZZ");
    // This must hold whether the load succeeded or not, since a refused file may have replaced
    // some patterns. The macro ends the test before the mixer plays tables that break the rules.
    ASSERT_NO_FATAL_FAILURE(expect_tables_sound()) << "round " << round;
    sbd_reset();
    // The rest of the round plays the song or one of the 40 patterns for 20 blocks. Nothing is
    // compared afterwards: the mixer only has to get through whatever the load left in the tables.
    loop = 1;
    forced_pattern = static_cast<int16_t>(rng() % 40);
    dsq_command(rng() % 2 ? DSQ_ACTIVE : DSQ_FORCED_PATTERN, 0);
    for (int n = 0; n < 20; ++n) sbd_block_end();
  }
  EXPECT_GT(loaded, 0);  // some damage is harmless (names, volumes) and loads
}

TEST_F(DrumFileTest, AFailedSaveLeavesTheOldFileAsItWas) {
  write_file("KEEP.GRV", drum_file(groove()));
  const Bytes before = read_file("KEEP.GRV");
  set_pattern(3, 4, {{0, 16, 38, 100}});
  // The limits cut the save at its start, one byte before the end of the 94-byte header, right
  // behind the header, among the patterns and near the end. A file with 40 patterns takes at least
  // 2342 bytes, so even 2300 is too few.
  for (long limit : {0L, 93L, 94L, 500L, 2300L}) {
    SCOPED_TRACE(limit);
    dosf_limit_writes(limit);
    EXPECT_EQ(dsq_save("KEEP"), 0);
    dosf_limit_writes(-1);
    EXPECT_EQ(read_file("KEEP.GRV"), before);
    EXPECT_FALSE(fs::exists("KEEP.$$$"));
    EXPECT_NE(std::strstr(dsq_file_errmsg(), "error writing"), nullptr);
  }
  EXPECT_EQ(dsq_save("KEEP"), 1);
  // With the limit lifted the same save goes through, which shows that the failures before it came
  // from the limit and left nothing that blocks a new save.
  EXPECT_NE(read_file("KEEP.GRV"), before);
  EXPECT_FALSE(fs::exists("KEEP.$$$"));
}

TEST_F(DrumFileTest, SavingNowhereIsRefused) {
  EXPECT_EQ(dsq_save(""), 0);
  EXPECT_EQ(dsq_save("NODIR\\X"), 0);
  // A directory that bears the file's name must stop both the save and the load, and must still be
  // there afterwards.
  fs::create_directory("ROCK.GRV");
  EXPECT_EQ(dsq_save("ROCK"), 0);
  EXPECT_EQ(dsq_load("ROCK"), 0);
  EXPECT_TRUE(fs::is_directory("ROCK.GRV"));
}

TEST_F(DrumFileTest, LoadAndSaveStopPlayback) {
  set_pattern(1, 4, {});
  forced_pattern = 1;
  dsq_command(DSQ_FORCED_PATTERN, 0);
  dsq_save("STOP");
  EXPECT_EQ(dsq_state, DSQ_INACTIVE);
  // The save has stopped playback, so it is started again for the load. That load finds no file,
  // and playback must stop all the same.
  dsq_command(DSQ_FORCED_PATTERN, 0);
  dsq_load("MISSING");
  EXPECT_EQ(dsq_state, DSQ_INACTIVE);
}
