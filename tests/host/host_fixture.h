// Doubles of the keyboard/mouse and the graphics adapter, recording what the host hands over.
#pragma once

#include <string>
#include <vector>

#include "machine.h"

namespace host_test {

// Callbacks are kept in arrival order, each under a short name; a button's name also carries its
// enum number, as in "press 0", so a test can compare a session as a list.
struct Recorder : pc::InputSink {
  struct Event {
    std::string what;
    pc::Nanos at;
    pc::KeyEvent key;
    int x = 0, y = 0;
  };
  // Not owned. While it is null, events are stamped 0, so a test that checks times must set it
  // first.
  pc::Machine* machine = nullptr;
  std::vector<Event> events;
  void note(const std::string& what, pc::KeyEvent k = {}, int x = 0, int y = 0) {
    events.push_back({what, machine ? machine->now() : 0, k, x, y});
  }
  void key(const pc::KeyEvent& e) override { note("key", e); }
  void mouse_motion(int x, int y) override { note("move", {}, x, y); }
  void mouse_button(pc::MouseButton b, bool down) override {
    note(std::string(down ? "press " : "release ") + std::to_string(static_cast<int>(b)));
  }
  void window_closed() override { note("closed"); }
  bool closed() const {
    for (const auto& e : events)
      if (e.what == "closed") return true;
    return false;
  }
};

// A picture whose pixels say where they are.
struct Pattern : pc::VideoSource {
  // compose ORs this into the blue byte, so keep it below 256 or it spills into the row's byte.
  uint64_t gen = 1;
  uint64_t generation() const override { return gen; }
  void compose(uint32_t* rgb) const override {
    for (int y = 0; y < HEIGHT; ++y)
      for (int x = 0; x < WIDTH; ++x)
        rgb[y * WIDTH + x] = static_cast<uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8 | gen);
  }
};

}  // namespace host_test
