// Start-up, the intro screen, the main screen's start state, the farewell and the shut-down.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "grovik_run.h"

namespace app_test {
namespace {

constexpr int LIGHTGRAY = 7, DARKGRAY = 8;
class Startup : public GrovikTest {};

TEST_F(Startup, EscapeOnTheIntroEndsInOrderWithTheSettingsWritten) {
  Script s;
  s.wait(400).shot("intro").key("Escape").wait(300).shot("after");
  RunOptions o;
  o.capture = true;
  const Outcome r = run_grovik(s, o);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "");
  const Shot intro = r.shot("intro");
  ASSERT_TRUE(intro.ok());
  EXPECT_EQ(intro.text(440, 280, 17, LIGHTGRAY), "ENTER to continue");
  // No main screen and no farewell: after Escape the screen is back in text mode, and the
  // settings are written.
  EXPECT_FALSE(r.has("after.png"));
  EXPECT_TRUE(read_cfg(r.dir / "GROVIK.CFG").ok);
  // The intro program played under the intro screen.
  const Capture cap = read_capture(r.dir / "capture.wav");
  ASSERT_EQ(cap.channels, 2);
  EXPECT_GT(cap.sounding(0), 1000u);
}

struct IntroKeys {
  const char* card;  // BLASTER and GROVIK_CARD
  std::vector<std::string> keys;
  int stereo;  // in the settings written after Escape
};

TEST_F(Startup, MAndSOnTheIntroChooseMonoOrStereoWhereTheCardCan) {
  const IntroKeys cases[] = {
      {"A220 I5 D1 T4", {"S"}, 1},      {"A220 I5 D1 T4", {"s"}, 1},
      {"A220 I5 D1 T4", {"S", "M"}, 0}, {"A220 I5 D1 T4", {"S", "M", "x", "S"}, 1},
      {"A220 I5 D1 T1", {"S"}, 0},
  };
  for (const IntroKeys& c : cases) {
    Script s;
    for (const std::string& k : c.keys) s.key(k);
    s.shot("intro").key("Escape");
    RunOptions o;
    o.env["BLASTER"] = c.card;
    o.env["GROVIK_CARD"] = c.card;
    const Outcome r = run_grovik(s, o);
    ASSERT_EQ(r.status, 0) << r.output;
    const CfgFile cfg = read_cfg(r.dir / "GROVIK.CFG");
    ASSERT_TRUE(cfg.ok);
    EXPECT_EQ(+cfg.cfg.stereo, c.stereo) << c.card << " after " << c.keys.size() << " keys";
    // The hint follows the choice: "M for mono" while stereo is on.
    const Shot intro = r.shot("intro");
    EXPECT_EQ(intro.text(73, 292, 10, LIGHTGRAY) == "M for mono", c.stereo == 1);
  }
}

TEST_F(Startup, TheMainScreenStartsInTheFileViewInMonoAtTempo100) {
  const fs::path dir = fresh_dir();
  write_file(dir / "ROCK.GRV", make_grv("Rock", 120, {}, {}));
  fs::create_directory(dir / "kits");
  Script s;
  s.key("S").key("Enter").wait(300).shot("main").key("Escape").wait(300).shot("bye");
  const Outcome r = run_grovik(s, {}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  const Shot m = r.shot("main");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m.message(), "Ready...");
  EXPECT_EQ(m.tempo(), "100");
  EXPECT_EQ(m.window_header(), (dos_path(dir) + "\\*.*").substr(0, 30));
  EXPECT_EQ(m.window_row(0), "ROCK.GRV");
  EXPECT_EQ(m.window_row(1), "\x18..");
  EXPECT_EQ(m.window_row(2), "\x19kits");
  EXPECT_EQ(m.window_row(3), "");
  EXPECT_EQ(m.current_row(), -1);
  const char* labels[] = {"Patterns", "Play",  "Song",   "Loop", "Load", "Stereo",
                          "Save",     "Tempo", "Config", "New",  "Quit", "Default"};
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(m.main_label(i), labels[i]);
    // Only the Load lamp: no playback, no loop, and mono whatever the intro chose.
    EXPECT_EQ(m.main_lamp(i), i == 4) << labels[i];
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m.mode_label(i), "");
  EXPECT_EQ(m.pattern_label(0), "REST");
  for (int i = 0; i < 40; ++i) EXPECT_EQ(m.pattern_lamp(i), i == 0) << i;
  // The farewell screen: the title alone, at the foot.
  const Shot bye = r.shot("bye");
  ASSERT_TRUE(bye.ok());
  EXPECT_EQ(bye.text(0, 341, 25, DARKGRAY), "GROVIK 2.0 \x07 Drum Machine");
  EXPECT_EQ(bye.message(), "");
  const CfgFile cfg = read_cfg(r.dir / "GROVIK.CFG");
  ASSERT_TRUE(cfg.ok);
  EXPECT_EQ(+cfg.cfg.stereo, 0);
}

TEST_F(Startup, ACardThatIsNotThereIsReportedOnTheConsole) {
  Script s;
  s.key("Enter").key("Escape");
  RunOptions o;
  o.env["BLASTER"] = "A240 I5 D1 T4";
  const Outcome r = run_grovik(s, o);
  EXPECT_EQ(r.status, 1);
  ASSERT_GT(r.output.size(), 22u);
  EXPECT_EQ(r.output.rfind("Sound Blaster Error: ", 0), 0u) << r.output;
  EXPECT_EQ(r.output.substr(r.output.size() - 2), "\r\n");
  EXPECT_FALSE(r.has("main.png"));
}

TEST_F(Startup, AScreenThatCannotStartEndsTheProgramWithItsReason) {
  RunOptions o;
  o.scripted = false;
  o.env["SDL_VIDEODRIVER"] = "nosuchdriver";
  o.timeout_s = 30;
  const Outcome r = run_grovik(Script{}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output.rfind("Graphics error: ", 0), 0u) << r.output;
}

TEST_F(Startup, WithNoDisplayTheScreenErrorEndsTheRunAtOnce) {
  // As over SSH or on a console: no display named and no driver forced. SDL's off-screen
  // drawing would wait unseen at the intro for ever. With the audio drivers of the machine too,
  // whose complaints stay off the terminal: standard error holds only the program's own lines.
  for (const bool real_audio : {false, true}) {
    RunOptions o;
    o.scripted = false;
    o.timeout_s = 30;
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"})
      o.env[v] = "";
    if (real_audio) o.env["SDL_AUDIODRIVER"] = "";
    const auto start = std::chrono::steady_clock::now();
    const Outcome r = run_grovik(Script{}, o);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 1) << real_audio;
    EXPECT_EQ(r.output.rfind("Graphics error: Graphics hardware not detected (no display", 0), 0u)
        << r.output;
    ASSERT_FALSE(r.output.empty());
    EXPECT_EQ(r.output.substr(r.output.size() - 2), ")\n") << r.output;
    EXPECT_LT(took, std::chrono::seconds(5));
    std::istringstream lines(r.errors);
    for (std::string line; std::getline(lines, line);)
      EXPECT_EQ(line.rfind("GROVIK: ", 0), 0u) << line;
  }
}

TEST_F(Startup, AButtonHeldWhenTheFarewellStartsEndsItAtOnce) {
  // The Quit button is still held when the farewell screen polls: the run ends while the
  // script still has a minute to go.
  Script s;
  s.key("Enter").wait(200).move(main_button(10)).press().wait(60000).release().shot("late");
  const Outcome r = run_grovik(s);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(r.has("late.png"));
}

}  // namespace
}  // namespace app_test
