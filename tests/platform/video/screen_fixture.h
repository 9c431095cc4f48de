// A standard PC without a sound card, with the console (screen, mouse, keyboard) on a host of the
// test's own: a clock that moves only while the program waits, and input handed in at chosen
// moments.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "graphics.h"
#include "graphics_console.h"
#include "machine.h"
#include "standard_pc.h"

namespace screen_test {

class TestHost : public pc::Host {
 public:
  pc::Nanos now() override { return t; }
  void idle(pc::Nanos ns) override { t += ns; }
  void pump(pc::Machine& m) override {
    while (!events.empty() && events.front().first <= t) {
      auto e = std::move(events.front().second);
      events.erase(events.begin());
      e(m);
    }
  }
  bool open_display(std::string& reason) override {
    if (!display_ok) reason = no_display_reason;
    opened += display_ok ? 1 : 0;
    return display_ok;
  }
  void close_display() override { ++closed; }

  // Input `ms` milliseconds from now (later than those already given).
  void at(int ms, std::function<void(pc::Machine&)> e) {
    events.emplace_back(t + pc::Nanos(ms) * pc::NS_PER_MS, std::move(e));
  }

  pc::Nanos t = 0;
  std::vector<std::pair<pc::Nanos, std::function<void(pc::Machine&)>>> events;
  bool display_ok = true;
  std::string no_display_reason = "no display";
  int opened = 0, closed = 0;
};

inline pc::KeyEvent char_key(char32_t c) {
  pc::KeyEvent e;
  e.ch = c;
  return e;
}

inline pc::KeyEvent special_key(pc::HostKey k) {
  pc::KeyEvent e;
  e.key = k;
  return e;
}

// The PC's options for these tests: no sound card, an empty environment.
inline pc::PcOptions no_card() {
  pc::PcOptions o;
  o.install_card = false;
  o.environment = std::vector<std::string>{};
  return o;
}

class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() { console.install(machine); }

  void start_graphics() {
    int driver = EGA, mode = EGAHI;
    initgraph(&driver, &mode, "");
    ASSERT_EQ(graphresult(), grOk);
  }

  // A colour number of the page being drawn on, in screen coordinates.
  int at(int x, int y) const { return console.ega.pixel(console.ega.active_page(), x, y); }
  int shown(int x, int y) const { return console.ega.pixel(console.ega.visual_page(), x, y); }

  // Pixels of colour c in a rectangle of the active page, both corners included.
  int count(int x1, int y1, int x2, int y2, int c) const {
    int n = 0;
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) n += at(x, y) == c;
    return n;
  }

  void key(char32_t c, int ms = 0) {
    host.at(ms, [c](pc::Machine& m) { m.input->key(char_key(c)); });
  }
  void key(pc::HostKey k, int ms = 0) {
    host.at(ms, [k](pc::Machine& m) { m.input->key(special_key(k)); });
  }
  void move(int x, int y, int ms = 0) {
    host.at(ms, [x, y](pc::Machine& m) { m.input->mouse_motion(x, y); });
  }
  void button(pc::MouseButton b, bool down, int ms = 0) {
    host.at(ms, [b, down](pc::Machine& m) { m.input->mouse_button(b, down); });
  }
  void deliver_now() { machine.interrupt_point(); }

  TestHost host;
  pc::Pc pc{&host, no_card()};
  pc::Machine& machine = pc.machine;
  pc::Console console;
};

}  // namespace screen_test
