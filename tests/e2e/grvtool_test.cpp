// grvtool's own choices from the shell: patterns by number or name, file names found as the
// program finds them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "e2e_run.h"

namespace e2e {
namespace {

// The function of this name in e2e_run.cpp is local to that file. Here too a missing file reads as
// "".
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a new fixture and so an empty directory, but the runs within one test share it.
// Files left by one run are seen by the next, which is why the helpers and loops remove their
// targets first.
class Grvtool : public ::testing::Test {
 protected:
  // The WAV file that render writes for IN with `options`; empty when it failed.
  std::string rendered(const std::string& in, const std::vector<std::string>& options) {
    std::vector<std::string> args{"render", in, "out.wav"};
    args.insert(args.end(), options.begin(), options.end());
    // Without this, a render that failed would hand back the WAV file of the call before, and
    // comparing the two would pass.
    fs::remove(dir / "out.wav");
    const Outcome o = grvtool(dir.path(), args);
    EXPECT_EQ(o.status, 0) << o.errors;
    return slurp(dir / "out.wav");
  }

  RunDir dir;
};

TEST_F(Grvtool, PatternByNumberOrByNameInAnyCase) {
  const std::string by_number = rendered("builtin:default", {"--pattern", "24"});
  // Guards the comparisons below: two failed renders would both be empty and therefore equal. More
  // than the 44 bytes of a plain WAV header means there is sound data as well.
  ASSERT_GT(by_number.size(), 44u);
  for (const char* name : {"Funk 1", "funk 1", "FUNK 1"}) {
    EXPECT_EQ(rendered("builtin:default", {"--pattern", name}), by_number) << name;
  }
  // A number is always the pattern's number, though intro's pattern 12 is named "1".
  EXPECT_EQ(rendered("builtin:intro", {"--pattern", "1"}),
            rendered("builtin:intro", {"--pattern", "bass in"}));
  // Shows that patterns 1 and 12 sound different; otherwise the comparison above could not tell a
  // choice by number from a choice by name.
  EXPECT_NE(rendered("builtin:intro", {"--pattern", "1"}),
            rendered("builtin:intro", {"--pattern", "12"}));
}

// A choice that fits no pattern, or more than one, must stop the command with status 1 before any
// output is made. A number is repeated in the message as it was typed ("0400"), and an ambiguous
// name is answered with the numbers that would settle it.
TEST_F(Grvtool, PatternThatNamesNothingIsRefusedByRenderAndPlay) {
  struct Case {
    const char* in;
    const char* choice;
    const char* error;
  };
  // clang-format off
  const Case cases[] = {
    {"builtin:intro",   "40",       "there is no pattern 40"},
    {"builtin:intro",   "0400",     "there is no pattern 0400"},
    {"builtin:intro",   "Rock 1",   "\"Rock 1\": no pattern has that name (grvtool info lists"},
    {"builtin:intro",   "effect 1", "\"effect 1\": patterns 22 and 36 have that name"},
    {"builtin:default", "",         "--pattern takes a pattern's number (0 to 39) or its name"},
  };
  // clang-format on
  write_file(dir / "script.txt", {'w', 'a', 'i', 't', ' ', '1', '0', '\n'});
  for (const Case& c : cases) {
    for (const char* command : {"render", "play"}) {
      SCOPED_TRACE(std::string(command) + " " + c.choice);
      std::vector<std::string> args{command, c.in};
      // Only render takes an output name; play gets the input and the option alone.
      if (std::string(command) == "render") {
        args.emplace_back("out.wav");
      }
      args.insert(args.end(), {"--pattern", c.choice});
      const Outcome o =
          grvtool(dir.path(), args, {{"GROVIK_SCRIPT", (dir / "script.txt").string()}});
      EXPECT_EQ(o.status, 1);
      EXPECT_NE(o.errors.find(c.error), std::string::npos) << o.errors;
      // The directory is shared by all the cases, so a file left by any earlier one would show up
      // here too.
      EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }
  }
}

// The default program has patterns but an empty song, so without --pattern neither command has
// anything to play. The message must name both ways on: the option, and the info command for this
// very input.
TEST_F(Grvtool, EmptySongSaysThatPatternPlaysAPattern) {
  write_file(dir / "script.txt", {'w', 'a', 'i', 't', ' ', '1', '0', '\n'});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"render", "builtin:default", "out.wav"},
        std::vector<std::string>{"play", "builtin:default"}}) {
    SCOPED_TRACE(args[0]);
    const Outcome o = grvtool(dir.path(), args, {{"GROVIK_SCRIPT", (dir / "script.txt").string()}});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.errors.find("the song is empty; --pattern N plays one pattern"), std::string::npos)
        << o.errors;
    EXPECT_NE(o.errors.find("grvtool info builtin:default"), std::string::npos) << o.errors;
  }
}

// The name given and the file's own name differ only in case, in the file or in a directory.
TEST_F(Grvtool, FilesAreFoundAsTheProgramFindsThem) {
  struct Case {
    const char* on_disk;
    const char* given;
  };
  // clang-format off
  const Case cases[] = {
    {"ROCK.GRV",       "rock.grv"},
    {"rock.grv",       "ROCK.GRV"},
    {"Songs/Rock.Grv", "songs/ROCK.GRV"},
    {"Songs/Rock.Grv", "./SONGS/x/../rock.grv"},
  };
  // clang-format on
  const std::vector<uint8_t> beat =
      make_grv("Found", 120, {{"REST", 4, {}}, {"Beat", 4, {{0, 35, 127}}}}, {{0, 1}});
  // Every case stores the same drum file, whose song plays pattern 1 with its single hit. In the
  // last case the directory x does not exist, so "x/.." has to cancel out in the name itself
  // instead of being looked up on disk.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.on_disk) + " as " + c.given);
    // All spellings have to go before the next case: ROCK.GRV left from the first would be an
    // exact match in the second, which is meant to find rock.grv by ignoring case.
    fs::remove_all(dir / "Songs");
    fs::remove(dir / "ROCK.GRV");
    fs::remove(dir / "rock.grv");
    // write_file creates no directories, so the one for the nested names must be there before it
    // is called.
    fs::create_directories(dir / "Songs");
    write_file(dir / c.on_disk, beat);
    const Outcome info = grvtool(dir.path(), {"info", c.given});
    EXPECT_EQ(info.status, 0) << info.errors;
    EXPECT_NE(info.output.find("name: \"Found\""), std::string::npos) << info.output;
    EXPECT_FALSE(rendered(c.given, {}).empty());
  }
}

// Needs a file system that tells upper from lower case, since both files must exist side by side.
// The name stored inside each shows which one was opened. "Rock.grv" matches neither exactly, and
// capitals sort before small letters in byte order ('R' is 0x52, 'r' is 0x72), so ROCK.GRV is
// taken.
TEST_F(Grvtool, AnExactNameComesFirstThenTheFirstInByteOrder) {
  write_file(dir / "rock.grv", make_grv("lower", 100, {}, {}));
  write_file(dir / "ROCK.GRV", make_grv("upper", 100, {}, {}));
  // clang-format off
  const std::pair<const char*, const char*> cases[] = {
    {"rock.grv", "lower"}, {"ROCK.GRV", "upper"}, {"Rock.grv", "upper"},
  };
  // clang-format on
  for (const auto& [given, name] : cases) {
    const Outcome o = grvtool(dir.path(), {"info", given});
    EXPECT_NE(o.output.find("name: \"" + std::string(name) + "\""), std::string::npos)
        << given << ": " << o.output << o.errors;
  }
}

// The README's example, with the drum file and the settings saved in lower case.
TEST_F(Grvtool, TheReadmeExampleWorksWithFilesInLowerCase) {
  write_file(dir / "mybeat.grv",
             make_grv("Mine", 100, {{"REST", 4, {}}, {"Beat", 4, {{0, 35, 127}}}}, {{0, 1}}));
  std::vector<uint8_t> settings(616, 0);
  std::memcpy(settings.data(), "GRCFG", 6);
  settings[6] = 1;   // version
  settings[90] = 1;  // stereo
  settings[92] = 4;  // voices
  write_file(dir / "grovik.cfg", settings);
  // Both inputs, the drum file and the settings, are named in capitals while the files on disk are
  // in lower case, so each needs the search that ignores case.
  const Outcome o = grvtool(
      dir.path(), {"render", "MYBEAT.GRV", "mybeat.wav", "--stereo", "--config", "GROVIK.CFG"});
  EXPECT_EQ(o.status, 0) << o.errors;
  Wav w;
  ASSERT_TRUE(read_wav(dir / "mybeat.wav", w));
  // Stereo is asked for by the option and by the settings alike, so two channels follow from
  // either.
  EXPECT_EQ(w.channels, 2);
}

TEST_F(Grvtool, AWrongNameSaysWhatWasLookedFor) {
  fs::create_directories(dir / "songs");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The messages give the directory with symbolic links resolved, and the temporary directory may
  // be reached through one, so the expected text is built from the resolved path.
  const std::string here = fs::canonical(dir.path()).string();
  const Case cases[] = {
      {{"info", "rock.grv"},
       "rock.grv: no such file (looked in " + here +
           " for \"rock.grv\", as written and in any case)"},
      {{"info", "Songs/x/rock.grv"}, "looked in " + here + "/songs for \"x\""},
      {{"render", "builtin:intro", "o.wav", "--config", "SET.CFG"},
       "SET.CFG: no such file (looked in " + here + " for \"SET.CFG\""},
      {{"info", "songs"}, "songs: not a file"},
  };
  // The message has to name the place where the search stopped: for "Songs/x/rock.grv" the first
  // part is found as songs, and "x" is what is missing there. A directory given as the input is
  // reported as not being a file.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const Outcome o = grvtool(dir.path(), c.args);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.errors.find(c.error), std::string::npos) << o.errors;
  }
}

TEST_F(Grvtool, InfoShowsEachPatternsNumberBesideItsName) {
  const Outcome o = grvtool(dir.path(), {"info", "builtin:default"});
  ASSERT_EQ(o.status, 0);
  // The newline in front ties each number to the start of its line, and the spaces fix the column,
  // so 4 cannot be found inside 24.
  for (const char* line : {"\n     24  Funk 1 ", "\n      4  Rock 1 ", "\n     39  Reggae 2 "}) {
    EXPECT_NE(o.output.find(line), std::string::npos) << line << " in\n" << o.output;
  }
}

// grid of a drum file, compiled again, is that file byte for byte.
class GridRoundTrip : public Grvtool {
 protected:
  // grid IN > grid.txt, compile grid.txt back.grv; the bytes of back.grv ("" when a step failed).
  std::string again(const std::string& in) {
    // The grid is taken from standard output as captured and written out unchanged, so it must
    // survive that trip byte for byte. Failures here are recorded but do not stop the helper,
    // which then returns what back.grv holds, if anything.
    const Outcome g = grvtool(dir.path(), {"grid", in});
    EXPECT_EQ(g.status, 0) << in << ": " << g.errors;
    write_file(dir / "grid.txt", std::vector<uint8_t>(g.output.begin(), g.output.end()));
    // A back.grv from an earlier call would otherwise pass for the result of a compile that
    // failed.
    fs::remove(dir / "back.grv");
    const Outcome c = grvtool(dir.path(), {"compile", "grid.txt", "back.grv"});
    EXPECT_EQ(c.status, 0) << in << ": " << c.errors << "\n" << g.output;
    return slurp(dir / "back.grv");
  }
};

TEST_F(GridRoundTrip, TheThreeBuiltInPrograms) {
  for (const char* name : {"intro", "default", "bye"}) {
    SCOPED_TRACE(name);
    const std::string file = std::string(name) + ".grv";
    ASSERT_EQ(grvtool(dir.path(), {"builtin", name, file}).status, 0);
    const std::string bytes = slurp(dir / file);
    // The same bytes are expected whether grid reads the exported file or the built-in program
    // directly.
    EXPECT_EQ(again(file), bytes);
    EXPECT_EQ(again(std::string("builtin:") + name), bytes);
  }
}

TEST_F(GridRoundTrip, HandMadeFilesWithWhatTheKitNeverUses) {
  // A song with a skipped line, hits in REST, exact and zero volumes, a key the kit lacks and one
  // above 127, a name with quotes, a backslash, a high byte and old bytes behind its end.
  std::vector<uint8_t> odd =
      make_grv(std::string("He said \"hi\" \\ \xB0") + std::string("\0gone", 5), 173,
               {{"REST", 2, {{0, 42, 63}, {4, 38, 127}}},
                {"Odd", 3, {{0, 35, 1}, {0, 36, 127}, {2, 52, 90}, {5, 35, 0}, {7, 201, 127}}}},
               {{0, 1}, {3, 9}, {0, 0}});
  // The smallest file make_grv writes: 94 bytes of header and 8 zeros, with no pattern and no song
  // line.
  const std::vector<uint8_t> empty = make_grv("", 100, {}, {});
  // Hits entered at 4 a beat in a pattern since set to 2, and a place whose order no row order
  // gives.
  std::vector<uint8_t> moved = make_grv(
      "Moved", 90,
      {{"REST", 4, {}}, {"Two", 2, {{0, 36, 127}, {0, 42, 63}, {2, 42, 63}, {2, 36, 127}}}},
      {{0, 1}});
  // REST has no hits, so it takes 50 bytes and one 6-byte end marker, 56 in all. With the header
  // and the 50 bytes in front of pattern 1's hits, the first hit is at 200.
  const std::size_t hits = 94 + 56 + 50;  // pattern 1's first hit
  moved[hits + 1] = 16;                   // 0 of 16: the same place as 0 of 8
  // This is the third hit. The position does not change, but the stored pair of numbers does, so
  // the round trip must keep the fraction as written and not just the place it means.
  moved[hits + 6 * 2] = 4;                // 4 of 16: the same place as 2 of 8
  moved[hits + 6 * 2 + 1] = 16;
  for (const auto& [what, bytes] :
       {std::pair{"odd", odd}, std::pair{"empty", empty}, std::pair{"moved", moved}}) {
    SCOPED_TRACE(what);
    write_file(dir / "hand.grv", bytes);
    // Checked first, so that a difference found below lies with grid or compile and not with a
    // file the program cannot load.
    ASSERT_EQ(grvtool(dir.path(), {"info", "hand.grv"}).status, 0) << "the program loads it";
    EXPECT_EQ(again("HAND.GRV"), std::string(bytes.begin(), bytes.end()));
  }
}

TEST_F(GridRoundTrip, OnePatternByNumberOrName) {
  const Outcome by_name = grvtool(dir.path(), {"grid", "builtin:default", "--pattern", "ROCK 1"});
  EXPECT_EQ(by_name.status, 0) << by_name.errors;
  // The whole output is compared, which fixes the heading, the order of the rows from key 42 down
  // to 35, and the absence of anything else.
  EXPECT_EQ(by_name.output,
            "pattern 4 \"Rock 1\" 4\n"
            "42 HiHat-C   |\u2593.\u2592.|\u2593.\u2592.|\u2593.\u2592.|\u2593.\u2592.|\n"
            "38 Snare     |....|\u2588...|....|\u2588...|\n"
            "35 Bass      |\u2588...|....|\u2588...|....|\n");
  EXPECT_EQ(grvtool(dir.path(), {"grid", "builtin:default", "--pattern", "4"}).output,
            by_name.output);
  const Outcome bad = grvtool(dir.path(), {"grid", "builtin:default", "--pattern", "Polka"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.errors.find("\"Polka\": no pattern has that name"), std::string::npos);
}

TEST_F(GridRoundTrip, WhatNoGridGivesBackIsRefusedWithItsReason) {
  std::vector<uint8_t> loud = make_grv("", 100, {{"REST", 4, {}}, {"Loud", 4, {{0, 35, 127}}}}, {});
  // Hit 1 of pattern 1 starts at 94 + 56 + 50 = 200, and its fourth byte, at 203, is the volume.
  loud[94 + 56 + 50 + 3] = 200;  // the program plays it, and saves it, as 127
  std::vector<uint8_t> tail = make_grv("", 100, {}, {});
  // make_grv already ends with eight bytes after the song, so this one makes the nine that the
  // message counts.
  tail.push_back('x');
  std::vector<uint8_t> broken = make_grv("", 100, {}, {});
  // make_grv writes 1 here; with 2 the file is turned away at loading, before the question of a
  // grid comes up.
  broken[6] = 2;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* error;
  };
  const Case cases[] = {
      {"loud", loud,
       "no grid gives this drum file back exactly: pattern 1, hit 1: volume 200 is above 127"},
      {"tail", tail,
       "no grid gives this drum file back exactly: after the song the file holds 9 bytes"},
      {"broken", broken, "not loaded: not a drum file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir / "f.grv", c.bytes);
    const Outcome o = grvtool(dir.path(), {"grid", "f.grv"});
    EXPECT_EQ(o.status, 1);
    // Nothing may be printed before the refusal, or output sent to a file would leave part of a
    // grid there.
    EXPECT_EQ(o.output, "");
    EXPECT_NE(o.errors.find(c.error), std::string::npos) << o.errors;
  }
}

TEST_F(GridRoundTrip, CompileRefusesWithFileAndLineAndLeavesTheTargetAlone) {
  const std::string source =
      "program \"T\"\ntempo 120\n# a comment\npattern 1 \"A\" 4\n"
      "35 Bass |\u2588...|....|....|....| 200\n";
  write_file(dir / "bad.grid", std::vector<uint8_t>(source.begin(), source.end()));
  write_file(dir / "out.grv", {'o', 'l', 'd'});
  const Outcome o = grvtool(dir.path(), {"compile", "bad.grid", "out.grv"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.errors.find("bad.grid:5:31: volume 200 outside 0..127"), std::string::npos)
      << o.errors;
  // A failed compile must leave the old target as it was, and no out.grv.part beside it.
  EXPECT_EQ(slurp(dir / "out.grv"), "old");
  EXPECT_FALSE(fs::exists(dir / "out.grv.part"));
  const Outcome missing = grvtool(dir.path(), {"compile", "none.grid", "out.grv"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.errors.find("none.grid: no such file"), std::string::npos);
  // Leaving out the output name is an error in the command line and gives 2, while a source that
  // is refused or missing gives 1.
  EXPECT_EQ(grvtool(dir.path(), {"compile", "bad.grid"}).status, 2);
}

}  // namespace
}  // namespace e2e
