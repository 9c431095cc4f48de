// The file view: drum files and directories listed and browsed, programs loaded with a
// confirmation and saved under a typed name.
#include <gtest/gtest.h>

#include <cstring>

#include "grovik_run.h"

namespace app_test {
namespace {

// The base fixture's TearDown deletes the directories fresh_dir made, unless the test failed.
class FileView : public GrovikTest {};

// Indexes into main_button, which counts two to a row: odd ones are in the right column, even ones
// in the left.
constexpr int PLAY = 1, LOAD = 4, SAVE = 6, TEMPO = 7, QUIT = 10;

// One pattern in slot 1, played twice by the song. The other slots stay nameless, so a loaded copy
// shows blank labels where the default program had names.
std::vector<uint8_t> rock() {
  return make_grv("Rocking", 120, {{1, TestPattern{"Heavy", 4, {{0, 35, 127}, {8, 38, 100}}}}},
                  {1, 1});
}

TEST_F(FileView, DirectoriesAreBrowsedDownAndBackUp) {
  const fs::path dir = fresh_dir();
  write_file(dir / "ROCK.GRV", rock());
  fs::create_directories(dir / "kits" / "deep");
  write_file(dir / "kits" / "FUNK.GRV", rock());
  write_file(dir / "kits" / "notes.txt", {1, 2, 3});
  write_file(dir / "averyverylongname.grv", rock());  // no DOS program could see it
  Script s = on_main_screen();
  // Drum files are listed first, then the parent, then the directories: ROCK.GRV is row 0, ".."
  // row 1 and kits row 2.
  s.click(window_cell(3, 2)).shot("kits");
  s.click(window_cell(3, 1)).shot("back");
  s.click(window_cell(3, 7)).shot("below");
  const Outcome r = run_grovik(s, {}, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::string top = dos_path(dir);
  const Shot k = r.shot("kits");
  EXPECT_EQ(k.window_header(), (top + "\\kits\\*.*").substr(0, 30));
  EXPECT_EQ(k.window_row(0), "FUNK.GRV");
  EXPECT_EQ(k.window_row(1), "\x18..");
  // The literal is in two pieces because a hex escape swallows the hex digits after it: written as
  // one, the d and both e's of "deep" would join the 19.
  EXPECT_EQ(k.window_row(2),
            "\x19"
            "deep");
  // An empty row here shows that notes.txt was left out; row 3 of the upper directory does the
  // same for the long name.
  EXPECT_EQ(k.window_row(3), "");
  const Shot b = r.shot("back");
  EXPECT_EQ(b.window_header(), (top + "\\*.*").substr(0, 30));
  EXPECT_EQ(b.window_row(0), "ROCK.GRV");
  EXPECT_EQ(b.window_row(1), "\x18..");
  EXPECT_EQ(b.window_row(2), "\x19kits");
  EXPECT_EQ(b.window_row(3), "");
  // Browsing leaves the message line alone; a click below the list does nothing.
  EXPECT_EQ(r.shot("below").message(), "Ready...");
  EXPECT_EQ(r.shot("below").window_row(0), "ROCK.GRV");
  EXPECT_TRUE(r.shot("below").main_lamp(LOAD));
}

// There are 41 candidates, 30 files, the parent and 10 directories. A list of 35 ends at 30 + 1 +
// 4, so D3 is the last and D4 to D9 are dropped.
TEST_F(FileView, TheListHolds35EntriesDrumFilesFirst) {
  const fs::path dir = fresh_dir();
  for (int i = 0; i < 30; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.GRV", i);
    write_file(dir / name, rock());
  }
  for (int i = 0; i < 10; ++i) fs::create_directory(dir / ("D" + std::to_string(i)));
  Script s = on_main_screen();
  s.shot("top").click(window_cell(29, 13)).shot("last");
  const Outcome r = run_grovik(s, {}, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.shot("top").window_row(0), "F00.GRV");
  const Shot l = r.shot("last");
  EXPECT_EQ(l.current_row(), 13);
  EXPECT_EQ(l.window_row(13),
            "\x19"
            "D3");  // line 34: the parent and D0 to D3 follow the files
  EXPECT_EQ(l.window_row(12),
            "\x19"
            "D2");
  EXPECT_EQ(l.window_row(9), "\x18..");
  EXPECT_EQ(l.window_row(8), "F29.GRV");
  EXPECT_EQ(l.window_row(14), "");
}

TEST_F(FileView, LoadingAsksBeforeForgettingEditsAndThenPlaysTheSong) {
  const fs::path dir = fresh_dir();
  write_file(dir / "ROCK.GRV", rock());
  // Two hundred bytes of 7 carry no "GRVKT" signature, so the load must fail and leave the file
  // view up.
  write_file(dir / "BAD.GRV", std::vector<uint8_t>(200, 7));
  Script s = on_main_screen();
  s.click(window_cell(2, 0)).wait(100).shot("bad");  // BAD.GRV comes first
  // The click in the pattern's window is the edit that makes the next load ask; without it
  // ROCK.GRV would load at once and "asked" would show no question.
  s.click(pattern_button(1)).click(window_cell(11, 0)).click(main_button(LOAD));
  s.click(window_cell(2, 1)).wait(100).shot("asked");
  s.click(no_button()).wait(100).shot("kept");
  s.click(window_cell(2, 1)).key("y").wait(200).shot("loaded");
  const Outcome r = run_grovik(s, {}, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  const Shot bad = r.shot("bad");
  EXPECT_EQ(bad.message(), "Error reading file");
  EXPECT_TRUE(bad.main_lamp(LOAD));
  EXPECT_EQ(r.shot("asked").message(), "Forget current program?");
  const Shot kept = r.shot("kept");
  EXPECT_EQ(kept.message(), "");
  EXPECT_TRUE(kept.main_lamp(LOAD));
  // The default program's own label: answering no kept the program in memory.
  EXPECT_EQ(kept.pattern_label(1), "R&B 1");
  const Shot l = r.shot("loaded");
  EXPECT_EQ(l.message(), "Patterns for song");
  EXPECT_TRUE(l.main_lamp(2));
  EXPECT_EQ(l.window_header(), "Song: Rocking");
  EXPECT_EQ(l.window_row(0), "  1 Heavy");
  // Both song lines name the same pattern, because the song is {1, 1}.
  EXPECT_EQ(l.window_row(1), "  2 Heavy");
  EXPECT_EQ(l.pattern_label(1), "Heavy");
  EXPECT_EQ(l.pattern_label(2), "");
  EXPECT_EQ(l.tempo(), "120");
  EXPECT_TRUE(l.main_lamp(PLAY));
}

TEST_F(FileView, SavingSuggestsTheFileInUseAndOtherwiseWritesToTheCurrentDirectory) {
  const fs::path dir = fresh_dir();
  write_file(dir / "ROCK.GRV", rock());
  fs::create_directory(dir / "kits");
  Script s = on_main_screen();
  // A bare name goes to the directory grovik was started in, whatever the list shows.
  s.click(window_cell(3, 2)).click(main_button(SAVE)).type("NEWONE").key("Enter").wait(100);
  s.shot("saved_new");
  // Escape leaves the name prompt without saving and clears the message line.
  s.click(main_button(SAVE)).key("Escape").wait(100).shot("escaped");
  s.click(main_button(SAVE));
  // Six Backspaces remove the six letters of the suggested NEWONE, so Enter confirms an empty
  // name.
  for (int i = 0; i < 6; ++i) s.key("Backspace");
  s.key("Enter").wait(100).shot("empty");
  // Back up, load ROCK.GRV (after NEWONE.GRV now), change the tempo, and save under the
  // suggested name.
  s.click(window_cell(3, 0)).click(window_cell(3, 1)).click(main_button(TEMPO));
  s.click(main_button(SAVE)).key("Enter").wait(100).shot("saved_over");
  // If Quit asked, the program would still be running after the minute and would take this shot;
  // its absence is checked below.
  s.click(main_button(QUIT)).wait(60000).shot("no_question");
  const Outcome r = run_grovik(s, {}, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.shot("saved_new").message(), "Program saved");
  EXPECT_TRUE(r.has("NEWONE.GRV"));
  EXPECT_FALSE(fs::exists(dir / "kits" / "NEWONE.GRV"));
  EXPECT_EQ(r.shot("escaped").message(), "");
  EXPECT_EQ(r.shot("empty").message(), "Not Saved");
  EXPECT_EQ(r.shot("saved_over").message(), "Program saved");
  // Saved, so Quit does not ask: the run ends with the click, long before the script does.
  EXPECT_FALSE(r.has("no_question.png"));
  const GrvFile f = parse_grv(r.bytes("ROCK.GRV"));
  ASSERT_TRUE(f.ok);
  // One click on Tempo made 120 into 121. The unary plus hands EXPECT_EQ an int copy instead of a
  // reference to the header's field.
  EXPECT_EQ(+f.hdr.tempo, 121);
  EXPECT_STREQ(f.hdr.name, "Rocking");
  const CfgFile cfg = read_cfg(dir / "GROVIK.CFG");
  ASSERT_TRUE(cfg.ok);
  // The settings keep the name as it was suggested and saved, without the .GRV extension.
  EXPECT_EQ(std::string(cfg.cfg.current_file), dos_path(dir) + "\\ROCK");
}

TEST_F(FileView, ADirectoryTooDeepForThePathIsRefused) {
  const fs::path dir = fresh_dir();
  fs::path deep = dir;
  for (int i = 0; i < 10; ++i) deep /= "abcdefgh";
  fs::create_directories(deep);
  Script s = on_main_screen();
  // Row 1 is the subdirectory, as these directories hold no drum files and the parent takes row 0.
  // After the refusal the remaining clicks try the same step again.
  for (int i = 0; i < 10; ++i) s.click(window_cell(3, 1)).shot("step" + std::to_string(i));
  s.click(window_cell(3, 0)).shot("up");
  const Outcome r = run_grovik(s, {}, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  // The listed path may grow to 79 characters; the step that would pass them is refused.
  const std::size_t base = dos_path(dir).size();
  // A step adds a backslash and eight letters, 9 characters. With a base of 32, (79 - 32) / 9
  // gives 5: steps 0 to 4 reach 77, and step 5 would make 86.
  const int fits = static_cast<int>((79 - base) / 9);
  // At least one step must succeed and one must be refused among the ten, or the shots named below
  // would not exist or prove nothing.
  ASSERT_GE(fits, 1);
  ASSERT_LT(fits, 10);
  EXPECT_EQ(r.shot("step" + std::to_string(fits - 1)).message(), "Ready...");
  EXPECT_EQ(r.shot("step" + std::to_string(fits)).message(), "Path too long");
  // The last directory entered is still listed, with the subdirectory that was refused.
  EXPECT_EQ(r.shot("step9").window_row(1),
            "\x19"
            "abcdefgh");
  EXPECT_EQ(r.shot("up").window_row(0), "\x18..");
}

}  // namespace
}  // namespace app_test
