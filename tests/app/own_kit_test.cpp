// The drum machine with a kit of its own (GROVIK_KIT): the instrument layout and the pattern grid
// list the kit's names, hits play its sounds or nothing, the settings file serves every kit, and
// a damaged kit is refused before anything starts.
#include <gtest/gtest.h>

#include "grovik_run.h"
#include "kit_bytes.h"

namespace app_test {
namespace {

class OwnKit : public GrovikTest {};

constexpr int PLAY = 1, CONFIG = 8, QUIT = 10;
constexpr int ROCK_1 = 4;
constexpr char B = '\xF9';  // an empty pan cell

std::string layout(const char* name, int pan, char vol) {
  std::string bar(9, B);
  bar[static_cast<std::size_t>(pan)] = vol;
  std::string line = name;
  line.resize(11, ' ');
  return line + "LEFT" + bar + "RGHT";
}

void put_kit(const fs::path& dir, const std::vector<test_kit::KitInst>& insts) {
  write_file(dir / "MINE.KIT", test_kit::make_kit(insts));
}

TEST_F(OwnKit, TheLayoutAndTheGridListTheKitsNamesAndItsSoundsPlay) {
  const fs::path dir = fresh_dir();
  put_kit(dir, {{42, "Tick", test_kit::tone(300, 4)},
                {38, "Crack", test_kit::tone(2000, 30)},
                {60, "Bongo", test_kit::tone(1500, 50)}});
  Script s = on_main_screen();
  s.click(pattern_button(ROCK_1)).shot("grid");
  s.click(main_button(PLAY)).wait(2500).click(main_button(PLAY));
  s.click(main_button(CONFIG)).shot("layout");
  s.click(main_button(QUIT));
  RunOptions o;
  o.env["GROVIK_KIT"] = "mine.kit";  // found as the program finds files
  o.capture = true;
  const Outcome r = run_grovik(s, o, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  const Shot g = r.shot("grid");
  EXPECT_EQ(g.window_header(), "Pattern: Rock 1");
  // The kit's order; Rock 1's hats and snare on the kit's Tick and Crack, its bass (35) nowhere.
  EXPECT_EQ(g.window_row(0).substr(0, 11), "Tick       ");
  EXPECT_EQ(g.window_row(1).substr(0, 11), "Crack      ");
  EXPECT_EQ(g.window_row(2).substr(0, 11), "Bongo      ");
  EXPECT_EQ(g.window_row(3), "");
  EXPECT_NE(g.window_row(0).find('\xB2'), std::string::npos) << g.window_row(0);
  EXPECT_EQ(g.window_row(2).find_first_not_of("Bongo \xFA\xF9"), std::string::npos)
      << g.window_row(2);
  const Shot l = r.shot("layout");
  EXPECT_EQ(l.window_header(), "Configuration:");
  EXPECT_EQ(l.window_row(0), layout("Tick", 2, '\xDB'));
  EXPECT_EQ(l.window_row(1), layout("Crack", 3, '\xDB'));
  EXPECT_EQ(l.window_row(2), layout("Bongo", 4, '\xDB'));
  EXPECT_EQ(l.window_row(3), "");
  EXPECT_GT(read_capture(r.dir / "capture.wav").sounding(0), 5000u);
}

TEST_F(OwnKit, HitsWhoseKeyTheKitLacksPlayNothing) {
  const fs::path dir = fresh_dir();
  put_kit(dir, {{100, "Nobody", test_kit::tone(3000)}});
  Script s = on_main_screen();
  s.click(pattern_button(ROCK_1)).click(main_button(PLAY)).wait(2500).click(main_button(QUIT));
  RunOptions o;
  o.env["GROVIK_KIT"] = "MINE.KIT";
  o.capture = true;
  const Outcome r = run_grovik(s, o, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  // Intro, the pattern and the farewell: no key of theirs is the kit's.
  const Capture c = read_capture(r.dir / "capture.wav");
  EXPECT_GT(c.frames(), 30000u);
  EXPECT_EQ(c.sounding(0) + c.sounding(1), 0u);
}

// Entries are by key: what one kit sets is kept for its keys while another kit plays, and the
// file stays one that every kit reads.
TEST_F(OwnKit, TheSettingsFileServesTheBuiltInKitAndAnyOther) {
  const fs::path dir = fresh_dir();
  put_kit(dir, {{60, "Bongo", test_kit::tone(500)},
                {127, "Top", test_kit::tone(500)},
                {0, "Bottom", test_kit::tone(500)}});
  RunOptions with;
  with.env["GROVIK_KIT"] = "MINE.KIT";
  Script first = on_main_screen();
  first.click(main_button(CONFIG)).click(window_cell(15 + 4, 0), false).shot("bongo");
  first.click(window_cell(15 + 7, 1));  // Top's place to 7
  first.click(main_button(QUIT));
  Outcome r = run_grovik(first, with, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.shot("bongo").window_row(0), layout("Bongo", 4, '\xB2'));
  CfgFile cfg = read_cfg(dir / "GROVIK.CFG");
  ASSERT_TRUE(cfg.ok);
  EXPECT_EQ(cfg.cfg.inst_vol[60], 97);
  EXPECT_EQ(cfg.cfg.inst_pan[127], 7);
  EXPECT_EQ(cfg.cfg.inst_vol[46], 100);  // the built-in keys' entries as they were
  EXPECT_EQ(cfg.cfg.inst_pan[42], 2);

  // The built-in kit reads the same file: its lines as the defaults left them.
  Script second = on_main_screen();
  second.click(main_button(CONFIG)).shot("builtin").click(main_button(QUIT));
  r = run_grovik(second, {}, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  const Shot b = r.shot("builtin");
  EXPECT_EQ(b.window_row(0), layout("HiHat-O", 2, '\xB2'));
  EXPECT_EQ(b.window_row(1), layout("HiHat-C", 2, '\xDB'));
  cfg = read_cfg(dir / "GROVIK.CFG");
  ASSERT_TRUE(cfg.ok);
  EXPECT_EQ(cfg.cfg.inst_vol[60], 97);  // kept for the kit
  EXPECT_EQ(cfg.cfg.inst_pan[127], 7);

  Script third = on_main_screen();
  third.click(main_button(CONFIG)).shot("again").click(main_button(QUIT));
  r = run_grovik(third, with, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  const Shot a = r.shot("again");
  EXPECT_EQ(a.window_row(0), layout("Bongo", 4, '\xB2'));
  EXPECT_EQ(a.window_row(1), layout("Top", 7, '\xDB'));
  EXPECT_EQ(a.window_row(2), layout("Bottom", 4, '\xDB'));
}

TEST_F(OwnKit, ADamagedKitIsRefusedBeforeTheProgramStarts) {
  const fs::path dir = fresh_dir();
  std::vector<uint8_t> bad = test_kit::make_kit({{38, "Crack", test_kit::tone(100)}});
  bad[19 + 30] = 200;  // the time constant: another rate
  write_file(dir / "BAD.KIT", bad);
  Script s = on_main_screen();
  s.shot("main");
  RunOptions o;
  o.env["GROVIK_KIT"] = "BAD.KIT";
  o.capture = true;
  const Outcome r = run_grovik(s, o, dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.errors,
            "grovik: kit BAD.KIT: instrument 0 (byte 9): the sound of \"Crack\" is not 10,000 "
            "samples a second (time constant 200, not 156)\n");
  EXPECT_FALSE(r.has("GROVIK.CFG"));
  EXPECT_FALSE(r.has("main.png"));
  EXPECT_FALSE(r.has("capture.wav"));
}

}  // namespace
}  // namespace app_test
