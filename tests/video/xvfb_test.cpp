// grvtool screens --window under a virtual X server: the window's content, read back by xwd,
// shows the golden pictures one after another, the drum-stick pointer follows the mouse that
// xdotool moves, a click with no hold acts, and no GL library is loaded; the window opens and
// closes many times on a busy machine without an X error, and an X error does not end the
// program. Runs only where
// GROVIK_XVFB=1 (the test entry that starts Xvfb).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "picture.h"
#include "sdl_host.h"
#include "x_errors.h"

extern char** environ;

namespace screen_test {
namespace {

namespace fs = std::filesystem;

bool under_xvfb() {
  const char* v = std::getenv("GROVIK_XVFB");
  return v && std::string(v) == "1";
}

// The drum stick's pixels: W white, B black, . the screen.
// clang-format off
const char* const STICK[16] = {
  ".BB.............", "BWWB............", "BWWBB...........", ".BBWWB..........",
  "..BWWWB.........", "...BWWWB........", "....BWWWB.......", ".....BWWWB......",
  "......BWWWB.....", ".......BWWWB....", "........BWWWB...", ".........BWWWB..",
  "..........BWWWB.", "...........BWWWB", "............BWWB", ".............BBB"};
// clang-format on

class XvfbWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!under_xvfb()) GTEST_SKIP() << "needs the virtual X server (GROVIK_XVFB=1)";
    dump = fs::temp_directory_path() / ("grovik-xwd-" + std::to_string(std::random_device{}()));
  }
  void TearDown() override {
    if (child > 0) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGTERM);
        waitpid(child, &status, 0);
      }
    }
    std::error_code ec;
    fs::remove(dump, ec);
  }

  void start() {
    char arg0[] = GROVIK_GRVTOOL;
    char arg1[] = "screens";
    char arg2[] = "--window";
    char* argv[] = {arg0, arg1, arg2, nullptr};
    ASSERT_EQ(posix_spawn(&child, GROVIK_GRVTOOL, nullptr, nullptr, argv, environ), 0);
    std::string out;
    ASSERT_EQ(
        run("timeout 30 xdotool search --sync --name '^GROVIK 2.0 Drum Machine$' | head -1", &out),
        0);
    ASSERT_FALSE(out.empty()) << "no window appeared";
    window = std::stoul(out);
    ASSERT_NE(window, 0u);
  }

  // The window's picture scaled back to 640 x 350, sampling the middle of every screen pixel.
  bool capture(Picture& screen) {
    if (run("xwd -silent -id " + std::to_string(window) + " > " + dump.string()) != 0) return false;
    Picture win;
    if (!read_xwd(dump.string(), win)) return false;
    pc::SdlHost::fit_4_3(win.w, win.h, vx, vy, vw, vh);
    screen.w = 640;
    screen.h = 350;
    screen.rgb.assign(640 * 350, 0);
    for (int y = 0; y < 350; ++y)
      for (int x = 0; x < 640; ++x) {
        const int wx = vx + (2 * x + 1) * vw / 1280, wy = vy + (2 * y + 1) * vh / 700;
        screen.rgb[static_cast<std::size_t>(y) * 640 + x] = win.at(wx, wy);
      }
    return true;
  }

  // Waits until the window shows `want` (outside an optional rectangle); the differences left.
  int wait_for(const Picture& want, std::string& first, int x1 = 1, int y1 = 0, int x2 = 0,
               int y2 = 0) {
    int left = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < until) {
      Picture got;
      if (capture(got)) {
        left = differences(got, want, first, x1, y1, x2, y2);
        if (left == 0) return 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return left;
  }

  // A window position whose screen pixel, as the host maps it back, is (x, y).
  void to_window(int x, int y, int& wx, int& wy) const {
    wx = vx + (2 * x + 1) * vw / 1280;
    wy = vy + (2 * y + 1) * vh / 700;
  }

  void move_mouse(int x, int y) {
    int wx = 0, wy = 0;
    to_window(x, y, wx, wy);
    ASSERT_EQ(run("xdotool mousemove --window " + std::to_string(window) + " " +
                  std::to_string(wx) + " " + std::to_string(wy)),
              0);
  }

  void click_at(int x, int y) {
    move_mouse(x, y);
    ASSERT_EQ(run("xdotool mousedown 1 sleep 0.15 mouseup 1"), 0);
  }

  static Picture golden(const char* name) {
    Picture p;
    EXPECT_TRUE(read_png((fs::path(golden_dir()) / name).string(), p)) << name;
    return p;
  }

  // The pointer's pixels with its hot spot at (x, y), over `under`.
  static int stick_differences(const Picture& got, const Picture& under, int x, int y) {
    int n = 0;
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) {
        const int sx = x - 1 + c, sy = y + 1 + r;
        const char p = STICK[r][c];
        const uint32_t want = p == 'W' ? 0xFFFFFF : p == 'B' ? 0 : under.at(sx, sy);
        n += got.at(sx, sy) != want;
      }
    return n;
  }

  pid_t child = 0;
  unsigned long window = 0;
  fs::path dump;
  int vx = 0, vy = 0, vw = 640, vh = 350;
};

TEST_F(XvfbWindow, ShowsTheGoldenPicturesAndThePointerFollowsTheMouse) {
  start();
  std::string first;
  EXPECT_EQ(wait_for(golden("intro-mono.png"), first), 0) << "intro, first at " << first;
  click_at(320, 175);
  EXPECT_EQ(wait_for(golden("intro-stereo.png"), first), 0) << "stereo, first at " << first;
  click_at(320, 175);

  // The main screen with the pointer over it: first at one place, then at another.
  const Picture main = golden("main.png");
  move_mouse(300, 100);
  EXPECT_EQ(wait_for(main, first, 299, 101, 314, 116), 0) << "main, first at " << first;
  Picture got;
  ASSERT_TRUE(capture(got));
  EXPECT_EQ(stick_differences(got, main, 300, 100), 0);
  move_mouse(500, 240);
  EXPECT_EQ(wait_for(main, first, 499, 241, 514, 256), 0) << "moved, first at " << first;
  ASSERT_TRUE(capture(got));
  EXPECT_EQ(stick_differences(got, main, 500, 240), 0);
  std::string none;
  EXPECT_EQ(differences(got, main, none, 499, 241, 514, 256), 0) << "the old place is restored";

  click_at(500, 240);
  EXPECT_EQ(wait_for(golden("question.png"), first, 499, 241, 514, 256), 0)
      << "question, first at " << first;
  click_at(320, 315);  // NO
  EXPECT_EQ(wait_for(golden("bye.png"), first), 0) << "bye, first at " << first;
  click_at(320, 175);

  int status = -1;
  for (int i = 0; i < 100 && waitpid(child, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  child = 0;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(XvfbWindow, AClickWithNoHoldActs) {
  // xdotool click: the press and the release reach the host together, as a touchpad's tap.
  start();
  std::string first;
  EXPECT_EQ(wait_for(golden("intro-mono.png"), first), 0) << "intro, first at " << first;
  move_mouse(320, 175);
  ASSERT_EQ(run("xdotool click 1"), 0);
  EXPECT_EQ(wait_for(golden("intro-stereo.png"), first), 0) << "stereo, first at " << first;
  ASSERT_EQ(run("xdotool click 1"), 0);
  EXPECT_EQ(wait_for(golden("main.png"), first, 319, 176, 334, 191), 0)
      << "main, first at " << first;
}

TEST_F(XvfbWindow, TheWindowIsDrawnWithoutLoadingTheGlStack) {
  start();
  std::string first;
  EXPECT_EQ(wait_for(golden("intro-mono.png"), first), 0) << "intro, first at " << first;
  std::ifstream maps("/proc/" + std::to_string(child) + "/maps");
  std::string line, gl;
  int lines = 0;
  while (std::getline(maps, line)) {
    ++lines;
    for (const char* lib : {"libGL", "libEGL", "libgallium", "_dri.so", "libLLVM"})
      if (line.find(lib) != std::string::npos) gl += line + "\n";
  }
  EXPECT_GT(lines, 10);
  EXPECT_EQ(gl, "");
}

TEST_F(XvfbWindow, WithoutADisplayInitgraphFailsWithItsMessage) {
  std::string out;
  const int status = run(std::string("env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 ") +
                             GROVIK_GRVTOOL + " screens --window",
                         &out);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out.rfind("Graphics error: Graphics hardware not detected (", 0), 0u) << out;
  EXPECT_EQ(out.back(), '\n');
}

// Busy loops on every core the test may use, while they live.
class Load {
 public:
  explicit Load(unsigned n) {
    for (unsigned i = 0; i < n; ++i)
      spinners_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~Load() {
    stop_ = true;
    for (auto& t : spinners_) t.join();
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> spinners_;
};

TEST_F(XvfbWindow, TheWindowOpensAndClosesManyTimesUnderLoadWithoutAnXError) {
  // Each run goes through its screens by keys, the last one closing the window while the X
  // server is slow to answer; whatever the order, the run ends with status 0 and no X error.
  const std::string log = dump.string() + ".log";
  const std::string cycle =
      std::string(GROVIK_GRVTOOL) + " screens --window >" + log + " 2>&1 & pid=$!; " +
      "win=$(timeout 20 xdotool search --sync --name '^GROVIK 2.0 Drum Machine$' | head -1); " +
      "for k in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do " +
      "kill -0 $pid 2>/dev/null || break; " +
      "xdotool mousemove --window \"$win\" $((k * 20)) $((k * 9)) key --window \"$win\" " +
      "Return 2>/dev/null; done; wait $pid; echo $?";
  const Load load(std::max(2u, std::thread::hardware_concurrency() / 4));
  for (int i = 0; i < 16; ++i) {
    std::string status;
    ASSERT_EQ(run(cycle, &status), 0);
    std::string said;
    if (FILE* f = std::fopen(log.c_str(), "r")) {
      char buf[512];
      while (std::fgets(buf, sizeof buf, f)) said += buf;
      std::fclose(f);
    }
    EXPECT_EQ(status, "0\n") << "run " << i << ":\n" << said;
    EXPECT_EQ(said.find("X Error"), std::string::npos) << "run " << i << ":\n" << said;
    EXPECT_EQ(said.find("X error"), std::string::npos) << "run " << i << ":\n" << said;
    if (HasFailure()) break;
  }
  std::error_code ec;
  fs::remove(log, ec);
}

// Two requests that name a window that is not there (as a wake-up sent to a destroyed window
// does) are logged, once, and the program goes on.
TEST_F(XvfbWindow, AnXErrorIsLoggedOnceAndDoesNotEndTheProgram) {
  setenv("SDL_VIDEODRIVER", "x11", 1);
  EXPECT_EXIT(x_errors_then_exit(), ::testing::ExitedWithCode(0),
              "^GROVIK: X error ignored: BadWindow [^\n]*\\(request 25\\); later ones are not "
              "shown\n"
              "went on after 2 X errors\n$");
}

}  // namespace
}  // namespace screen_test
