// The setup view: each instrument's volume and place between the speakers, kept in the
// settings file and not in the drum program.
#include <gtest/gtest.h>

#include "grovik_run.h"

namespace app_test {
namespace {

class SetupView : public GrovikTest {};

constexpr int PLAY = 1, CONFIG = 8, QUIT = 10;
constexpr int HIHAT_C = 1, BASS = 10;  // lines of the built-in kit
constexpr char B = '\xF9';             // an empty pan cell

std::string layout(const char* name, int pan, char vol) {
  std::string bar(9, B);
  bar[static_cast<std::size_t>(pan)] = vol;
  std::string line = name;
  line.resize(11, ' ');
  return line + "LEFT" + bar + "RGHT";
}

TEST_F(SetupView, ClicksSetVolumeAndPanAndTheSettingsKeepThem) {
  const fs::path dir = fresh_dir();
  Script s = on_main_screen();
  s.click(main_button(CONFIG)).shot("config");
  const int bass_vol = 15 + 4;
  s.click(window_cell(bass_vol, BASS), false).shot("97");
  s.click(window_cell(bass_vol, BASS), false).click(window_cell(bass_vol, BASS)).shot("95");
  s.click(window_cell(15, BASS), false).shot("pan0");
  s.click(window_cell(12, BASS)).click(window_cell(2, BASS), false).shot("left_end");
  s.click(window_cell(25, BASS)).shot("pan1");
  for (int i = 0; i < 4; ++i) s.click(window_cell(17, HIHAT_C), false);
  s.shot("silent");
  s.click(window_cell(17, HIHAT_C)).shot("31");
  // Below the last of the 17 lines, once the list has scrolled to its end.
  for (int i = 0; i < 16; ++i) s.key("Down");
  s.click(window_cell(5, 14)).shot("below");
  s.click(pattern_button(4)).wait(100).shot("playing");
  s.click(main_button(QUIT)).wait(60000).shot("late");
  const Outcome r = run_grovik(s, {}, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  const Shot c = r.shot("config");
  EXPECT_EQ(c.message(), "Instrument Layout");
  EXPECT_EQ(c.window_header(), "Configuration:");
  EXPECT_EQ(c.current_row(), 0);
  EXPECT_EQ(c.window_row(0), layout("HiHat-O", 2, '\xB2'));  // 100, at the hi-hats' 2
  EXPECT_EQ(c.window_row(BASS), layout("Bass", 4, '\xDB'));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c.mode_label(i), "");
  EXPECT_TRUE(c.main_lamp(CONFIG));
  EXPECT_EQ(r.shot("97").window_row(BASS), layout("Bass", 4, '\xB2'));
  EXPECT_EQ(r.shot("97").current_row(), BASS);
  EXPECT_EQ(r.shot("95").window_row(BASS), layout("Bass", 4, '\xB2'));
  EXPECT_EQ(r.shot("pan0").window_row(BASS), layout("Bass", 0, '\xB2'));
  EXPECT_EQ(r.shot("left_end").window_row(BASS), layout("Bass", 0, '\xB2'));
  EXPECT_EQ(r.shot("pan1").window_row(BASS), layout("Bass", 1, '\xB2'));
  EXPECT_EQ(r.shot("silent").window_row(HIHAT_C), "HiHat-C    LEFT" + std::string(9, B) + "RGHT");
  EXPECT_EQ(r.shot("31").window_row(HIHAT_C), layout("HiHat-C", 2, '\xB0'));
  const Shot below = r.shot("below");
  EXPECT_EQ(below.current_row(), 13);
  EXPECT_EQ(below.window_row(13), layout("Claps", 5, '\xDB'));
  EXPECT_EQ(below.window_row(14), "");
  const Shot p = r.shot("playing");
  EXPECT_TRUE(p.main_lamp(PLAY));
  EXPECT_TRUE(p.pattern_lamp(4));
  EXPECT_EQ(p.window_header(), "Configuration:");
  // Setup edits do not make the program unsaved: Quit does not ask, and the button still held
  // as the farewell starts ends the run at once.
  EXPECT_FALSE(r.has("late.png"));

  const CfgFile cfg = read_cfg(dir / "GROVIK.CFG");
  ASSERT_TRUE(cfg.ok);
  EXPECT_EQ(cfg.cfg.inst_vol[35], 95);
  EXPECT_EQ(cfg.cfg.inst_pan[35], 1);
  EXPECT_EQ(cfg.cfg.inst_vol[42], 31);
  EXPECT_EQ(cfg.cfg.inst_pan[42], 2);

  // The next run starts with them.
  Script again = on_main_screen();
  again.click(main_button(CONFIG)).shot("again");
  const Outcome r2 = run_grovik(again, {}, dir);
  ASSERT_EQ(r2.status, 0) << r2.errors;
  EXPECT_EQ(r2.shot("again").window_row(BASS), layout("Bass", 1, '\xB2'));
}

TEST_F(SetupView, ADamagedSettingsFileNeverDrawsOutsideTheBar) {
  // Values a damaged file may hold; whatever the kernel makes of them, the line keeps its form.
  const fs::path dir = fresh_dir();
  {
    Script first;
    first.key("Escape");
    ASSERT_EQ(run_grovik(first, {}, dir).status, 0);
  }
  CfgFile cfg = read_cfg(dir / "GROVIK.CFG");
  ASSERT_TRUE(cfg.ok);
  cfg.cfg.inst_pan[35] = 100;
  cfg.cfg.inst_vol[35] = -5;
  cfg.cfg.inst_pan[42] = -3;
  write_file(dir / "GROVIK.CFG",
             std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&cfg.cfg),
                                  reinterpret_cast<const uint8_t*>(&cfg.cfg) + sizeof cfg.cfg));
  Script s = on_main_screen();
  s.click(main_button(CONFIG)).shot("config");
  s.click(window_cell(25, BASS)).click(window_cell(2, HIHAT_C)).shot("clicked");
  const Outcome r = run_grovik(s, {}, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  for (const char* shot : {"config", "clicked"}) {
    const Shot sh = r.shot(shot);
    for (int line : {HIHAT_C, BASS}) {
      const std::string row = sh.window_row(line);
      ASSERT_EQ(row.size(), 28u) << shot << " " << line;
      EXPECT_EQ(row.substr(11, 4), "LEFT");
      EXPECT_EQ(row.substr(24, 4), "RGHT");
    }
  }
  const CfgFile after = read_cfg(dir / "GROVIK.CFG");
  ASSERT_TRUE(after.ok);
  EXPECT_GE(after.cfg.inst_pan[35], 0);
  EXPECT_LE(after.cfg.inst_pan[35], 8);
  EXPECT_GE(after.cfg.inst_pan[42], 0);
  EXPECT_LE(after.cfg.inst_pan[42], 8);
}

}  // namespace
}  // namespace app_test
