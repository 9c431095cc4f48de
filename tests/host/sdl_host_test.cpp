#include "sdl_host.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "host_fixture.h"
#include "standard_pc.h"

namespace {

pc::PcOptions quiet() {
  pc::PcOptions o;
  o.install_card = false;
  o.environment = std::vector<std::string>{};
  return o;
}

struct SdlHostTest : ::testing::Test {
  SdlHostTest() {
    // The dummy drivers unless the run names others.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
  }
};

void sleep_ms(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

TEST(SdlHostGeometry, WindowSizeFitsTheScreenAt4To3) {
  struct Case {
    int screen_w, screen_h, w, h;
  };
  for (const Case c :
       {Case{1920, 1080, 1280, 960}, Case{1280, 1024, 1280, 960}, Case{1024, 768, 960, 720},
        Case{800, 600, 640, 480}, Case{320, 200, 640, 480}}) {
    int w = 0, h = 0;
    pc::SdlHost::initial_size(c.screen_w, c.screen_h, w, h);
    EXPECT_EQ(w, c.w) << c.screen_w;
    EXPECT_EQ(h, c.h) << c.screen_w;
  }
}

TEST(SdlHostGeometry, ThePictureIsCentredAt4To3AndThePointerMapsBack) {
  int x = 0, y = 0, w = 0, h = 0;
  pc::SdlHost::fit_4_3(1600, 960, x, y, w, h);  // wide: bars left and right
  EXPECT_EQ(x, 160);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 960);
  pc::SdlHost::fit_4_3(640, 1000, x, y, w, h);  // tall: bars above and below
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(y, 260);
  pc::SdlHost::fit_4_3(0, 0, x, y, w, h);  // a window with no area: still no division by zero
  EXPECT_GE(w, 1);
  struct Case {
    int wx, wy, x, y;
  };
  for (const Case c :
       {Case{160, 0, 0, 0}, Case{160 + 1279, 959, 639, 349}, Case{160 + 640, 480, 320, 175},
        Case{10, -5, 0, 0}, Case{5000, 5000, 639, 349}}) {
    int sx = 0, sy = 0;
    pc::SdlHost::map_pointer(c.wx, c.wy, 160, 0, 1280, 960, sx, sy);
    EXPECT_EQ(sx, c.x) << c.wx << "," << c.wy;
    EXPECT_EQ(sy, c.y) << c.wx << "," << c.wy;
  }
}

TEST_F(SdlHostTest, TheAudioDeviceDrainsTheFifoInRealTime) {
  pc::SdlHost host;
  pc::Pc pc(&host, quiet());
  ASSERT_TRUE(host.has_audio_device());
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 4000; ++i) pc.fifo.push({3, 4});
  sleep_ms(200);
  const std::size_t taken = 4000 - pc.fifo.size();
  const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
  // Drained, and never faster than 10 frames a millisecond beyond the buffers the device takes
  // whole (however slowly this machine ran the test).
  EXPECT_GT(taken, 0u);
  EXPECT_LE(taken, static_cast<std::size_t>(elapsed_ms) * 10 + 1500);
}

TEST_F(SdlHostTest, AGapOnTheSpeakersGivesTheCardMoreLeadUpToItsBound) {
  pc::SdlHost host;
  pc::Pc pc(&host, quiet());
  ASSERT_TRUE(host.has_audio_device());
  EXPECT_EQ(pc.fifo.lead_frames(), 400u);
  pc.fifo.set_playing(true);
  // The card sends nothing while the speakers go on taking frames: gaps, one after another.
  for (int i = 0; i < 40 && pc.fifo.lead_frames() < 2000; ++i) {
    pc.fifo.push({3, 4});
    sleep_ms(60);
  }
  EXPECT_GT(pc.fifo.gaps(), 0u);
  EXPECT_EQ(pc.fifo.lead_frames(), std::size_t{pc::SdlHost::MAX_LEAD_MS} * 10);
  pc.fifo.set_playing(false);
}

TEST_F(SdlHostTest, WithoutAnAudioDeviceTheFramesAreStillTakenInTime) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  pc::SdlHost host;
  pc::Pc pc(&host, quiet());
  EXPECT_FALSE(host.has_audio_device());
  pc.machine.interrupt_point();
  const pc::Nanos start = host.now();
  for (int i = 0; i < 4000; ++i) pc.fifo.push({3, 4});
  delay(100);
  const std::size_t taken = 4000 - pc.fifo.size();
  const pc::Nanos elapsed_ms = (host.now() - start) / pc::NS_PER_MS;
  // Taken at 10 frames a millisecond of the host's clock, as speakers would.
  EXPECT_GE(taken, 900u);
  EXPECT_LE(taken, static_cast<std::size_t>(elapsed_ms) * 10 + 20);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// The host's clock set by the test, so the pacing of pictures is checked without real time.
struct ClockedSdlHost : pc::SdlHost {
  pc::Nanos t = 0;
  pc::Nanos now() override { return t; }
};

TEST_F(SdlHostTest, TheWindowPresentsOnlyChangedPicturesAtMost60ASecond) {
  ClockedSdlHost host;
  pc::Pc pc(&host, quiet());
  host_test::Pattern picture;
  pc.machine.video = &picture;
  std::string reason;
  ASSERT_TRUE(host.open_display(reason)) << reason;
  int w = 0, h = 0;
  host.window_size(w, h);
  EXPECT_EQ(w * 3, h * 4);
  const pc::Nanos ms = pc::NS_PER_MS;
  host.t = 100 * ms;
  pc.machine.interrupt_point();
  EXPECT_EQ(host.pictures_presented(), 1u);
  for (int i = 0; i < 5; ++i) {
    host.t += 20 * ms;
    pc.machine.interrupt_point();
  }
  EXPECT_EQ(host.pictures_presented(), 1u);  // nothing changed
  picture.gen = 2;
  host.t += 20 * ms;
  pc.machine.interrupt_point();
  EXPECT_EQ(host.pictures_presented(), 2u);
  picture.gen = 3;
  host.t += 5 * ms;
  pc.machine.interrupt_point();  // too soon after the last picture
  EXPECT_EQ(host.pictures_presented(), 2u);
  host.t += 12 * ms;
  pc.machine.interrupt_point();  // the last change is shown once its time has come
  EXPECT_EQ(host.pictures_presented(), 3u);
  host.t += 20 * ms;
  pc.machine.interrupt_point();
  EXPECT_EQ(host.pictures_presented(), 3u);
  host.close_display();
  EXPECT_FALSE(host.display_open());
}

TEST_F(SdlHostTest, AWaitLastsUntilTheNextDueInterruptUnlessSomethingCameFirst) {
  ClockedSdlHost host;
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);  // the speakers by the clock
  pc::Pc pc(&host, quiet());
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_FALSE(host.has_audio_device());
  pc::Machine& m = pc.machine;
  const pc::Nanos ms = pc::NS_PER_MS;
  m.interrupt_point();
  (void)host.wake_time(m, host.t);
  // Nothing to look at: until the BIOS tick.
  const pc::Nanos tick = pc.pit->next_due(host.t);
  EXPECT_EQ(host.wake_time(m, host.t), tick);
  EXPECT_GT(tick, host.t + 50 * ms);
  // The tick served: the program looks first; then until the next one.
  host.t = tick;
  m.interrupt_point();
  EXPECT_EQ(host.wake_time(m, host.t), host.t);
  EXPECT_EQ(host.wake_time(m, host.t), pc.pit->next_due(host.t));
  EXPECT_GT(pc.pit->next_due(host.t), tick + 50 * ms);
  // Frames waiting for speakers without a device: the card is topped up meanwhile.
  pc.fifo.push({1, 2});
  EXPECT_EQ(host.wake_time(m, host.t), host.t + pc::SdlHost::SPEAKER_STEP_NS);
  pc.fifo.set_playing(false);
  host.t += 10 * ms;
  m.interrupt_point();  // the speakers took it
  EXPECT_EQ(pc.fifo.size(), 0u);
  // A device that cannot say when it is due is brought up every millisecond.
  struct Unsure : pc::Device {
    void advance(pc::Nanos) override {}
  } unsure;
  m.add_device(&unsure);
  EXPECT_EQ(host.wake_time(m, host.t), host.t + ms);
  m.remove_device(&unsure);

  // With the window: its first picture waits for the program's first screen (the program
  // waits once it has drawn it); a key handed over is looked at first; a changed picture held
  // back by the rate of pictures is shown when its time comes.
  host_test::Pattern picture;
  m.video = &picture;
  host_test::Recorder rec;
  m.input = &rec;
  std::string reason;
  ASSERT_TRUE(host.open_display(reason)) << reason;
  m.interrupt_point();
  EXPECT_EQ(host.pictures_presented(), 0u);
  (void)host.wake_time(m, host.t);
  m.interrupt_point();
  ASSERT_EQ(host.pictures_presented(), 1u);
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_F1;
  SDL_PushEvent(&e);
  host.t += 2 * ms;
  m.interrupt_point();
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(host.wake_time(m, host.t), host.t);
  EXPECT_EQ(host.wake_time(m, host.t), std::min(pc.pit->next_due(host.t), host.t + 100 * ms));
  picture.gen = 2;
  EXPECT_EQ(host.wake_time(m, host.t), host.t - 2 * ms + pc::SdlHost::PRESENT_INTERVAL_NS);
  host.close_display();
}

TEST_F(SdlHostTest, KeysTextAndCloseReachTheMachine) {
  pc::SdlHost host;
  pc::Pc pc(&host, quiet());
  host_test::Recorder rec;
  pc.machine.input = &rec;
  std::string reason;
  ASSERT_TRUE(host.open_display(reason)) << reason;
  SDL_Event e{};
  auto key = [&](SDL_Keycode sym, Uint16 mod) {
    e = SDL_Event{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  };
  auto text = [&](const char* s) {
    e = SDL_Event{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, s, sizeof e.text.text);
    SDL_PushEvent(&e);
  };
  key(SDLK_KP_PLUS, 0);
  text("+");  // the keypad's own text: not a second key
  text("+");  // the main row's
  key(SDLK_q, KMOD_LCTRL);
  key(SDLK_F3, 0);
  text("\xc3\xa9");
  e = SDL_Event{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  sleep_ms(2);
  pc.machine.interrupt_point();
  ASSERT_EQ(rec.events.size(), 6u);
  EXPECT_EQ(rec.events[0].key.key, pc::HostKey::KpPlus);
  EXPECT_EQ(rec.events[1].key.key, pc::HostKey::Char);
  EXPECT_EQ(rec.events[1].key.ch, U'+');
  EXPECT_EQ(rec.events[2].key.ch, U'q');
  EXPECT_TRUE(rec.events[2].key.ctrl);
  EXPECT_EQ(rec.events[3].key.key, pc::HostKey::F3);
  EXPECT_EQ(rec.events[4].key.ch, U'\u00e9');
  EXPECT_EQ(rec.events[5].what, "closed");
}

TEST_F(SdlHostTest, NoVideoDriverIsAReadableReason) {
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  pc::SdlHost host;
  std::string reason;
  EXPECT_FALSE(host.open_display(reason));
  EXPECT_NE(reason.find("no display"), std::string::npos) << reason;
  setenv("SDL_VIDEODRIVER", "dummy", 1);
}

TEST_F(SdlHostTest, OffScreenDrawingIsTakenWhenAskedForByName) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  {
    pc::SdlHost host;
    std::string reason;
    EXPECT_TRUE(host.open_display(reason)) << reason;
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen");
  }
  setenv("SDL_VIDEODRIVER", "dummy", 1);
}
