/*
 * Runs a ScriptedHost under a whole pc::Pc and checks what a program inside it observes. The
 * host's virtual clock moves on when the program waits or polls for a key in vain, and that clock
 * decides when input arrives, shots are written and the speakers take sound. Each test makes the
 * host before the Pc that is given its pointer, so the host outlives it. Calls such as pc_idle,
 * delay and kbhit then act on that Pc without being passed it. The last test gets its host from
 * make_host through environment variables instead.
 */
#include "scripted_host.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bios.h"
#include "bios_keyboard.h"
#include "conio.h"
#include "graphics_console.h"
#include "host_fixture.h"
#include "make_host.h"
#include "standard_pc.h"

namespace fs = std::filesystem;

namespace {

constexpr pc::Nanos MS = pc::NS_PER_MS;

// No card is installed, and the environment is an explicitly empty list.
pc::PcOptions quiet() {
  pc::PcOptions o;
  o.install_card = false;
  o.environment = std::vector<std::string>{};
  return o;
}

// A script that does not parse is recorded as a failure, but a host is still made from whatever
// actions there are.
std::unique_ptr<pc::ScriptedHost> scripted(const std::string& text) {
  std::vector<pc::ScriptAction> actions;
  std::string error;
  EXPECT_TRUE(pc::parse_script(text, actions, error)) << error;
  return std::make_unique<pc::ScriptedHost>(std::move(actions));
}

// Reads a PNG back as 0xRRGGBB pixels.
bool read_png(const std::string& path, int& w, int& h, std::vector<uint32_t>& rgb) {
  // libpng needs the version set before the read begins. The format is set between the two calls,
  // because the first fills in the file's own and PNG_IMAGE_SIZE depends on it; the second then
  // converts to three bytes a pixel.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return false;
  w = static_cast<int>(image.width);
  h = static_cast<int>(image.height);
  rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (std::size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = uint32_t{bytes[i * 3]} << 16 | uint32_t{bytes[i * 3 + 1]} << 8 | bytes[i * 3 + 2];
  return true;
}

}  // namespace

TEST(ScriptedHost, TheClockMovesOnlyWhileTheProgramWaits) {
  auto host = scripted("wait 1000\n");
  pc::Pc pc(host.get(), quiet());
  for (int i = 0; i < 1000; ++i) (void)inportb(0x21);  // busy, not waiting
  EXPECT_EQ(pc.machine.now(), 0u);
  pc_idle();
  EXPECT_EQ(pc.machine.now(), 1 * MS);
  delay(250);
  EXPECT_EQ(pc.machine.now(), 251 * MS);
  // The BIOS tick follows the same clock: 18.2 a second.
  delay(10'000 - 251);
  // 251 ms had already passed, so the total is 10,000 ms: ten seconds at 18.2 ticks each.
  EXPECT_EQ(pc::bios_ticks(), 182u);
}

TEST(ScriptedHost, InputArrivesAtItsMomentsAndTheWindowClosesAfterTheLastCommand) {
  auto host = scripted("wait 100\nkey Escape\nclick left 10 20\ntype hi\n");
  pc::Pc pc(host.get(), quiet());
  host_test::Recorder rec;
  // Without this the events would all be stamped 0.
  rec.machine = &pc.machine;
  pc.machine.input = &rec;
  while (!rec.closed() && pc.machine.now() < 10'000 * MS) pc_idle();
  std::vector<std::pair<std::string, pc::Nanos>> got;
  for (const auto& e : rec.events) got.emplace_back(e.what, e.at / MS);
  // The wait puts Escape at 100 and the click 20 ms later. The button is held for 50 ms, to 170,
  // and the two characters and the close follow in steps of 20.
  const std::vector<std::pair<std::string, pc::Nanos>> want = {
      {"key", 100}, {"move", 120}, {"press 0", 120}, {"release 0", 170},
      {"key", 190}, {"key", 210},  {"closed", 230},
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(rec.events[0].key.key, pc::HostKey::Escape);
  EXPECT_EQ(rec.events[1].x, 10);
  EXPECT_EQ(rec.events[1].y, 20);
  EXPECT_EQ(rec.events[5].key.ch, U'i');
}

TEST(ScriptedHost, AClosedWindowWaitsForAKeyboardToHearIt) {
  auto host = scripted("");
  pc::Pc pc(host.get(), quiet());
  // The empty script closes at 0, but no input sink is set yet. The close has to be kept for the
  // next idle after one appears.
  pc_idle();
  host_test::Recorder rec;
  pc.machine.input = &rec;
  pc_idle();
  EXPECT_TRUE(rec.closed());
}

TEST(ScriptedHost, AProgramThatKeepsFindingAKeyStillSeesTimeMove) {
  // After the last command an Escape is always waiting: a program that reads it and waits on
  // (for the card to play out, say) must still see its clock move.
  auto host = scripted("wait 10\nkey a\n");
  pc::Pc pc(host.get(), quiet());
  pc::Console console;
  console.install(pc.machine);
  while (!kbhit()) {
  }
  // The loop above ends only because a kbhit that finds nothing moves the clock on to the key's
  // moment.
  EXPECT_EQ(pc.machine.now(), 10 * MS);
  EXPECT_EQ(getch(), 'a');  // a key found is free
  EXPECT_EQ(pc.machine.now(), 10 * MS);
  // The limit on polls turns a stalled clock into a failed check instead of an endless loop.
  long polls = 0;
  while (pc.machine.now() < 1000 * MS && polls < 100'000'000) {
    if (kbhit()) (void)getch();
    ++polls;
  }
  EXPECT_GE(pc.machine.now(), 1000 * MS);
  EXPECT_TRUE(console.keyboard.closed());
}

TEST(ScriptedHost, ShotWritesTheComposedPicture) {
  // The process number keeps test runs going on at the same time out of each other's files.
  const fs::path png =
      fs::temp_directory_path() / ("grovik_shot_test_" + std::to_string(::getpid()) + ".png");
  const fs::path black =
      fs::temp_directory_path() / ("grovik_shot_black_" + std::to_string(::getpid()) + ".png");
  // A file left from an earlier run must not pass for this one's shot.
  fs::remove(png);
  auto host = scripted("shot " + black.string() + "\nshot " + png.string() +
                       "\nshot /nonexistent-dir/x.png\n");
  pc::Pc pc(host.get(), quiet());
  host_test::Pattern picture;
  picture.gen = 7;
  pc.machine.input = nullptr;
  pc_idle();  // the first shot, before graphics: black
  // The shots fall at 0, 20 and 40 ms. The picture is set only after the first, and the delay
  // carries the clock past the other two.
  pc.machine.video = &picture;
  delay(40);
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;
  ASSERT_TRUE(read_png(png.string(), w, h, rgb));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 350);
  EXPECT_EQ(rgb[0], 0x000007u);
  // 639 & 255 is 0x7F and 349 & 255 is 0x5D, above the generation, 7.
  EXPECT_EQ(rgb[349 * 640 + 639], 0x7F5D07u);  // x 639 & 255, y 349 & 255
  ASSERT_TRUE(read_png(black.string(), w, h, rgb));
  // Pixel 1000 is in row 1, where the pattern would not be 0.
  EXPECT_EQ(rgb[1000], 0u);
  // The shot into a missing directory is counted, and the run goes on.
  EXPECT_EQ(host->failed_shots(), 1);
  fs::remove(png);
  fs::remove(black);
}

TEST(ScriptedHost, TheSpeakersTakeTenFramesAMillisecondOfTheVirtualClock) {
  auto host = scripted("wait 1000\n");
  pc::Pc pc(host.get(), quiet());
  pc_idle();  // the speakers start
  for (int i = 0; i < 300; ++i) pc.fifo.push({1, 2});
  delay(20);
  // 20 ms at ten frames each take 200 of the 300.
  EXPECT_EQ(pc.fifo.size(), 100u);
}

TEST(MakeHost, ChoosesTheScriptedHostAndCapturesWhatTheCardPlayed) {
  const fs::path dir =
      fs::temp_directory_path() / ("grovik_make_host_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path script = dir / "s.txt";
  const fs::path wav = dir / "out.wav";
  // The temporary stream closes at the end of the statement, so the script is on disk before
  // make_host reads it.
  std::ofstream(script) << "wait 10\n";
  setenv("GROVIK_SCRIPT", script.c_str(), 1);
  setenv("GROVIK_CAPTURE", wav.c_str(), 1);
  std::string error;
  auto host = pc::make_host(error);
  ASSERT_TRUE(host) << error;
  EXPECT_NE(dynamic_cast<pc::ScriptedHost*>(host.get()), nullptr);
  {
    // The inner scope destroys the Pc before the capture file is measured.
    pc::Pc pc(host.get(), quiet());
    for (int i = 0; i < 5; ++i) pc.fifo.push({static_cast<uint8_t>(i), 9});
  }
  // A 44-byte WAV header and five frames of two bytes.
  EXPECT_EQ(fs::file_size(wav), 44u + 10u);

  // A script that is not one: refused with its line, and no capture file is made.
  fs::remove(wav);
  std::ofstream(script) << "wait 10\nfly away\n";
  EXPECT_FALSE(pc::make_host(error));
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(wav));
  setenv("GROVIK_CAPTURE", "/nonexistent-dir/out.wav", 1);
  // The script is good again, so the refusal can come only from the capture path.
  std::ofstream(script) << "wait 10\n";
  EXPECT_FALSE(pc::make_host(error));
  EXPECT_EQ(error.rfind("GROVIK_CAPTURE", 0), 0u) << error;
  // These settings belong to the whole process and would otherwise reach later tests.
  unsetenv("GROVIK_SCRIPT");
  unsetenv("GROVIK_CAPTURE");
  fs::remove_all(dir);
}
