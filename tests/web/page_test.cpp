// The drum machine's page in the system's headless Chromium, held against the desktop build: the
// same script draws the same pictures, pixel for pixel, and hands the speakers what grvtool
// render makes of the same program, byte for byte; what the program saves stays in the browser's
// storage over a reload; files go in and out through the page's two controls, and a damaged one
// is refused by the program as any damaged drum file is; in real time the sound starts with the
// first key, the picture is shown near 4:3 as the page's scaler draws it, and the frames keep
// coming.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "page_fixture.h"

namespace web_test {
namespace {

using app_test::main_button;
using app_test::on_main_screen;
using app_test::Outcome;
using app_test::pattern_button;
using app_test::Point;
using app_test::run_grovik;
using app_test::Script;
using app_test::window_cell;
using screen_test::differences;
using screen_test::Picture;
using screen_test::read_png;

constexpr int PLAY = 1, LOOP = 3, STEREO = 5, SAVE = 6;
constexpr int R_AND_B_2 = 5;  // a pattern of the default program
constexpr Point PARKED{636, 346};

// The file view's header names the directory listed, which is the browser's C:\GROVIK on the
// page and a scratch directory on the desktop: left out where the two are held side by side.
constexpr int HEADER_X1 = 370, HEADER_Y1 = 194, HEADER_X2 = 609, HEADER_Y2 = 201;
// The beat shown on the main screen.
constexpr int BEAT_X1 = 200, BEAT_Y1 = 312, BEAT_X2 = 207, BEAT_Y2 = 319;

// GROVIK.CFG as the page and the desktop wrote it: the same settings, each naming the file in
// use in its own place. The name is compared up to its end only: the program copies it from a
// buffer whose bytes after the end were never written.
void same_settings(const std::vector<uint8_t>& web, const std::vector<uint8_t>& desk,
                   const std::string& web_file, const std::string& desk_file) {
  constexpr std::size_t FILE_AT = 8, FILE_END = 88;
  ASSERT_EQ(web.size(), 616u);
  ASSERT_EQ(desk.size(), 616u);
  EXPECT_TRUE(std::equal(web.begin(), web.begin() + FILE_AT, desk.begin()));
  EXPECT_TRUE(std::equal(web.begin() + FILE_END, web.end(), desk.begin() + FILE_END));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(web.data() + FILE_AT)), web_file);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(desk.data() + FILE_AT)), desk_file);
}

// The page's hash of a picture it showed: FNV-1a over its RGBA bytes.
uint32_t rgba_hash(const Picture& p) {
  uint32_t h = 0x811c9dc5u;
  for (const uint32_t rgb : p.rgb)
    for (const uint8_t b : {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                            static_cast<uint8_t>(rgb), uint8_t{0xFF}})
      h = (h ^ b) * 0x01000193u;
  return h;
}

// When the page first showed the picture of `hash` ({"ms":..,"hash":..} items); -1 for never.
double shown_at(const std::vector<std::string>& shown, uint32_t hash) {
  for (const std::string& item : shown) {
    const std::size_t ms = item.find("\"ms\":"), h = item.find("\"hash\":");
    if (ms == std::string::npos || h == std::string::npos) continue;
    if (std::strtoul(item.c_str() + h + 7, nullptr, 10) == hash)
      return std::strtod(item.c_str() + ms + 5, nullptr);
  }
  return -1;
}

std::string slurp_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Page : public app_test::GrovikTest {
 protected:
  void SetUp() override {
    std::string why;
    if (!page_ready(why)) GTEST_SKIP() << why;
  }

  static void write_text(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }

  // Desktop shot NAME against the page's PREFIX-NAME; `header` leaves the file view's header
  // out.
  static void same_picture(const fs::path& desk, const fs::path& web, const std::string& what,
                           bool header = true) {
    Picture a, b;
    ASSERT_TRUE(read_png(desk.string(), a)) << desk;
    ASSERT_TRUE(read_png(web.string(), b)) << web;
    std::string first;
    const int n = header ? differences(a, b, first)
                         : differences(a, b, first, HEADER_X1, HEADER_Y1, HEADER_X2, HEADER_Y2);
    EXPECT_EQ(n, 0) << what << ": " << n << " pixels differ, the first at " << first;
  }
};

TEST_F(Page, DrawsAndPlaysWhatTheDesktopDoesForTheSameScript) {
  for (const bool stereo : {false, true}) {
    SCOPED_TRACE(stereo ? "stereo" : "mono");
    Script s;
    s.wait(300).shot("intro");
    if (stereo) s.key("S").wait(100).shot("intro_stereo");
    s.key("Enter").wait(300).shot("main");
    // The main screen starts in mono whatever the intro was told; its Stereo button decides.
    if (stereo) s.click(main_button(STEREO));
    s.click(main_button(LOOP)).click(pattern_button(R_AND_B_2)).wait(6000).shot("playing");
    s.click(main_button(PLAY), false).wait(500).shot("stopped");
    const Outcome desk = run_grovik(s);
    ASSERT_EQ(desk.status, 0) << desk.errors;

    const fs::path dir = app_test::fresh_dir();
    write_text(dir / "session.txt", s.str());
    const PageRun web = run_page(Plan().scripted("session.txt").ended().collect("web"), dir);
    ASSERT_EQ(web.status, 0) << web.output;
    EXPECT_EQ(web.said("web")["status"], "0");

    std::vector<std::string> shots{"intro", "playing", "stopped"};
    if (stereo) shots.push_back("intro_stereo");
    for (const std::string& name : shots)
      same_picture(desk.dir / (name + ".png"), dir / ("web-" + name + ".png"), name);
    same_picture(desk.dir / "main.png", dir / "web-main.png", "main", false);

    // The speakers got the intro song from its start, then the pattern looped, pass after pass,
    // as grvtool renders them.
    const std::vector<Frame> heard = read_pairs(dir / "web-audio.raw");
    ASSERT_GT(heard.size(), 60000u);
    const std::vector<Frame> intro = rendered(dir, "builtin:intro", {});
    ASSERT_GT(intro.size(), 2500u);
    const std::vector<Frame> intro_start(intro.begin(), intro.begin() + 2500);
    const long at_intro = find_frames(heard, intro_start);
    EXPECT_GE(at_intro, 0);

    std::vector<std::string> options{"--pattern", std::to_string(R_AND_B_2), "--loops"};
    if (stereo) options.insert(options.begin(), "--stereo");
    options.push_back("2");
    const std::vector<Frame> two = rendered(dir, "builtin:default", options);
    options.back() = "3";
    const std::vector<Frame> three = rendered(dir, "builtin:default", options);
    ASSERT_GT(three.size(), two.size());
    const std::size_t pass = three.size() - two.size();
    const std::vector<Frame> passes(three.begin(),
                                    three.begin() + static_cast<std::ptrdiff_t>(2 * pass));
    const long at_pattern = find_frames(heard, passes, at_intro > 0 ? at_intro : 0);
    EXPECT_GT(at_pattern, at_intro)
        << "the pattern's two passes are not among the " << heard.size() << " frames handed over";
    if (stereo) {
      // Stereo for real: the two channels differ somewhere in the pattern.
      EXPECT_FALSE(std::all_of(passes.begin(), passes.end(),
                               [](const Frame& f) { return f.left == f.right; }));
    }
  }
}

TEST_F(Page, WhatTheProgramSavesIsStillThereAfterAReload) {
  Script first = on_main_screen();
  for (int i = 0; i < 3; ++i) first.click(app_test::tempo_box());
  first.click(main_button(SAVE)).type("MYBEAT").key("Enter").wait(200).shot("saved");
  Script second = on_main_screen();
  second.shot("listed").click(window_cell(2, 0)).wait(300).shot("loaded");

  const fs::path desk_dir = app_test::fresh_dir();
  const Outcome d1 = run_grovik(first, {}, desk_dir);
  ASSERT_EQ(d1.status, 0) << d1.errors;
  const std::vector<uint8_t> desk_grv = d1.bytes("MYBEAT.GRV");
  const std::vector<uint8_t> desk_cfg = d1.bytes("GROVIK.CFG");
  ASSERT_FALSE(desk_grv.empty());
  const Outcome d2 = run_grovik(second, {}, desk_dir);
  ASSERT_EQ(d2.status, 0) << d2.errors;

  const fs::path dir = app_test::fresh_dir();
  write_text(dir / "visit.txt", first.str());
  write_text(dir / "second.txt", second.str());
  Plan plan;
  plan.scripted("visit.txt").ended().collect("first");
  plan.copy("second.txt", "visit.txt").reload().ended().collect("second");
  const PageRun web = run_page(plan, dir);
  ASSERT_EQ(web.status, 0) << web.output;

  // The page saved what the desktop saves, byte for byte, settings included.
  EXPECT_EQ(bytes_of(dir / "first-files" / "MYBEAT.GRV"), desk_grv);
  same_settings(bytes_of(dir / "first-files" / "GROVIK.CFG"), desk_cfg, "MYBEAT", "MYBEAT");
  // After the reload both are there as they were written, the page lists the drum file, and the
  // program lists it, loads it and plays it at its tempo.
  EXPECT_EQ(bytes_of(dir / "second-files" / "MYBEAT.GRV"), desk_grv);
  same_settings(bytes_of(dir / "second-files" / "GROVIK.CFG"), d2.bytes("GROVIK.CFG"),
                "C:\\GROVIK\\MYBEAT.GRV", app_test::dos_path(desk_dir) + "\\MYBEAT.GRV");
  const std::vector<std::string> listed = web.said("second").list("listed");
  EXPECT_NE(std::find(listed.begin(), listed.end(), "MYBEAT.GRV"), listed.end());
  const app_test::Shot shown = app_test::read_shot(dir / "second-listed.png");
  EXPECT_EQ(shown.window_row(0), "MYBEAT.GRV");
  EXPECT_EQ(shown.window_header(), "C:\\GROVIK\\*.*");
  EXPECT_EQ(app_test::read_shot(dir / "second-loaded.png").tempo(), "103");
  same_picture(desk_dir / "saved.png", dir / "first-saved.png", "saved", false);
  same_picture(desk_dir / "listed.png", dir / "second-listed.png", "listed", false);
  same_picture(desk_dir / "loaded.png", dir / "second-loaded.png", "loaded");
}

TEST_F(Page, FilesGoInAndOutThroughThePageAndADamagedOneIsRefusedByTheProgram) {
  const std::vector<uint8_t> good = app_test::make_grv(
      "Rocking", 120, {{1, app_test::TestPattern{"Heavy", 4, {{0, 35, 127}, {8, 38, 100}}}}},
      {1, 1});
  const std::vector<uint8_t> damaged(200, 7);
  const fs::path dir = app_test::fresh_dir();
  app_test::write_file(dir / "good.grv", good);
  app_test::write_file(dir / "bad.grv", damaged);
  app_test::write_file(dir / "My Beat (2).grv", good);
  app_test::write_file(dir / "notes.txt", {1, 2, 3});
  app_test::write_file(dir / "huge.grv", std::vector<uint8_t>(70000, 0));

  Script s = on_main_screen();
  s.shot("listed");
  s.click(window_cell(2, 0)).wait(100).shot("bad");  // BAD.GRV comes first
  s.click(window_cell(2, 1)).wait(300).shot("good");
  write_text(dir / "visit.txt", s.str());

  Plan plan;
  plan.open("").until("grovik.folder.ready");
  plan.upload({"good.grv", "bad.grv", "My Beat (2).grv", "notes.txt", "huge.grv"});
  plan.collect("put").download("GOOD.GRV");
  plan.scripted("visit.txt").ended().collect("loaded");
  const PageRun web = run_page(plan, dir);
  ASSERT_EQ(web.status, 0) << web.output;

  // In: drum files under DOS names; anything else is turned away by the page itself.
  const Said put = web.said("put");
  const std::vector<std::string> in = put.list("folder.files");
  for (const char* name : {"BAD.GRV", "GOOD.GRV", "MYBEAT2.GRV"})
    EXPECT_NE(std::find(in.begin(), in.end(), name), in.end()) << name;
  EXPECT_EQ(bytes_of(dir / "put-files" / "MYBEAT2.GRV"), good);
  const std::string refused = put["refusals"];
  EXPECT_NE(refused.find("notes.txt"), std::string::npos) << refused;
  EXPECT_NE(refused.find("huge.grv"), std::string::npos) << refused;
  EXPECT_EQ(put.list("refusals").size(), 2u) << refused;
  // Out: the file as it is in the folder.
  EXPECT_EQ(bytes_of(dir / "downloads" / "GOOD.GRV"), good);

  // The program sees the folder as the desktop sees a directory of the same files.
  const fs::path desk_dir = app_test::fresh_dir();
  app_test::write_file(desk_dir / "BAD.GRV", damaged);
  app_test::write_file(desk_dir / "GOOD.GRV", good);
  app_test::write_file(desk_dir / "MYBEAT2.GRV", good);
  const Outcome desk = run_grovik(s, {}, desk_dir);
  ASSERT_EQ(desk.status, 0) << desk.errors;
  EXPECT_EQ(app_test::read_shot(dir / "loaded-bad.png").message(), "Error reading file");
  EXPECT_EQ(app_test::read_shot(dir / "loaded-good.png").window_header(), "Song: Rocking");
  same_picture(desk_dir / "listed.png", dir / "loaded-listed.png", "listed", false);
  same_picture(desk_dir / "bad.png", dir / "loaded-bad.png", "bad", false);
  same_picture(desk_dir / "good.png", dir / "loaded-good.png", "good");
}

TEST_F(Page, AScriptThatIsNotOneStopsTheRunBeforeItStartsAsOnTheDesktop) {
  Script s;
  s.wait(100).line("dance 3");
  const Outcome desk = run_grovik(s);
  EXPECT_EQ(desk.status, 2);
  const fs::path dir = app_test::fresh_dir();
  write_text(dir / "session.txt", s.str());
  const PageRun web = run_page(Plan().scripted("session.txt").ended().collect("web"), dir);
  ASSERT_EQ(web.status, 0) << web.output;
  const Said said = web.said("web");
  EXPECT_EQ(said["status"], "2");
  EXPECT_NE(said["console"].find("line 2"), std::string::npos) << said["console"];
  EXPECT_NE(desk.errors.find("line 2"), std::string::npos) << desk.errors;
  EXPECT_EQ(said.number("timing.pictures"), 0);
}

TEST_F(Page, InRealTimeTheSoundStartsWithTheFirstKeyAndThePictureIsScaledAt4To3) {
  Script s;
  s.wait(300).shot("intro").key("Enter").wait(300).shot("main");
  const Outcome desk = run_grovik(s);
  ASSERT_EQ(desk.status, 0) << desk.errors;

  Picture want, got;
  ASSERT_TRUE(read_png((desk.dir / "intro.png").string(), want));
  const uint32_t intro_hash = rgba_hash(want);

  const fs::path dir = app_test::fresh_dir();
  Plan plan;
  // The intro hides the pointer, so it is the desktop's picture wherever the pointer is.
  plan.open("").until(
      "grovik.timing.shown.some(s => s.hash === " + std::to_string(intro_hash) + ")", 60000);
  plan.move(PARKED).wait(200).canvas("intro.rgba").collect("before");
  plan.key("Enter").until("grovik.audio.running", 5000).wait(2000);
  plan.canvas("main.rgba").view("main-view.rgba").screenshot("tab.png");
  const std::string shown = "steps." + plan.last() + ".";
  plan.click(main_button(LOOP)).click(pattern_button(R_AND_B_2)).wait(1000);
  plan.measure(8000, "a pattern playing");
  const std::string measured = "steps." + plan.last() + ".";
  plan.collect("after");
  const PageRun web = run_page(plan, dir);
  ASSERT_EQ(web.status, 0) << web.output;

  const Said before = web.said("before");
  EXPECT_EQ(before["cursor"], "none");
  EXPECT_EQ(before["soundLine"], "Sound starts with your first click or key.");
  EXPECT_EQ(before["audio.running"], "false");
  const Said after = web.said("after");
  EXPECT_EQ(after["audio.running"], "true");
  EXPECT_EQ(after["soundLine"].rfind("Sound on", 0), 0u) << after["soundLine"];

  // The canvas holds what the desktop draws: the intro, then the main screen after Enter.
  std::string first;
  ASSERT_TRUE(read_rgba(dir / "intro.rgba", got));
  EXPECT_EQ(differences(want, got, first), 0) << "intro: " << first;
  // The intro was drawn when the canvas first showed it whole.
  const double intro_ms = shown_at(before.list("timing.shown"), intro_hash);
  EXPECT_GT(intro_ms, 0) << "the intro was never shown whole: " << before["timing.shown"];
  // The speakers' graph and the offline copy, which the intro does not need, came after it.
  EXPECT_GT(before.number("timing.settledMs"), intro_ms);
  // The beat shown is where the intro song was when Enter came, which real time decides.
  ASSERT_TRUE(read_png((desk.dir / "main.png").string(), want));
  ASSERT_TRUE(read_rgba(dir / "main.rgba", got));
  Picture masked = got;
  for (int py = BEAT_Y1; py <= BEAT_Y2; ++py)
    for (int px = BEAT_X1; px <= BEAT_X2; ++px)
      masked.rgb[static_cast<std::size_t>(py) * 640 + px] = want.at(px, py);
  EXPECT_EQ(differences(want, masked, first, HEADER_X1, HEADER_Y1, HEADER_X2, HEADER_Y2), 0)
      << "main: " << first;

  // On the tab: the largest 4:3 the page has room for, the view shown one to one, pixel for
  // pixel as the page's scaler drew it (its evenness is the scaler's own tests').
  Picture tab;
  ASSERT_TRUE(read_png((dir / "tab.png").string(), tab));
  const double x = web.result.number(shown + "x"), y = web.result.number(shown + "y");
  const double w = web.result.number(shown + "w"), h = web.result.number(shown + "h");
  ASSERT_GT(w, 640);
  EXPECT_NEAR(w * 3, h * 4, 4) << w << " x " << h;
  EXPECT_EQ(x, static_cast<int>(x));
  EXPECT_EQ(y, static_cast<int>(y));
  const std::string view = slurp_file(dir / "main-view.rgba");
  ASSERT_EQ(view.size(), static_cast<std::size_t>(w * h * 4));
  int wrong = 0;
  for (int vy = 0; vy < static_cast<int>(h); ++vy)
    for (int vx = 0; vx < static_cast<int>(w); ++vx) {
      const auto* p = reinterpret_cast<const uint8_t*>(view.data()) +
                      (static_cast<std::size_t>(vy) * static_cast<std::size_t>(w) +
                       static_cast<std::size_t>(vx)) *
                          4;
      const uint32_t want_rgb = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      if (tab.at(static_cast<int>(x) + vx, static_cast<int>(y) + vy) != want_rgb) ++wrong;
    }
  EXPECT_EQ(wrong, 0) << "view pixels shown in another colour";

  // While the pattern plays the speakers keep getting frames, and the program keeps ahead of
  // them (a gap or two is a busy machine; a speakers' clock out of step would make one a block).
  EXPECT_GT(web.result.number(measured + "frames"), 80'000);
  EXPECT_LT(web.result.number(measured + "gaps"), 10);
  std::printf(
      "page: intro drawn %.0f ms after the page was opened; while a pattern plays, "
      "%.1f %% of the page's thread, %.1f %% of one core for all of Chromium, "
      "%.0f late chunks, %.0f audio gaps\n",
      intro_ms, web.result.number(measured + "mainThreadPercent"),
      web.result.number(measured + "browserPercent"), web.result.number(measured + "lateChunks"),
      web.result.number(measured + "gaps"));
}

}  // namespace
}  // namespace web_test
