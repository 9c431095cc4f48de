// The screen, mouse and keyboard of the PC: the EGA adapter with the graphics library's state,
// the mouse driver and the BIOS keyboard. It is what the host shows (the visual page with the
// pointer over it) and what the host feeds (keys, pointer, buttons, the window closing).
#pragma once

#include <cstdint>
#include <vector>

#include "bios_keyboard.h"
#include "graphics_adapter.h"
#include "machine.h"
#include "mouse_driver.h"

namespace pc {

class Console final : public VideoSource, public InputSink {
 public:
  Console() = default;
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Becomes the machine's video source and input sink and serves interrupt 33h.
  void install(Machine& machine);
  void uninstall();
  Machine* machine() const { return machine_; }

  // The console of a machine, if one is installed.
  static Console* of(Machine* machine);
  static Console* current() { return of(Machine::current()); }

  // The visual page as colour numbers, with the pointer when it is shown.
  void compose_colours(uint8_t* colours) const;

  // VideoSource
  uint64_t generation() const override;
  void compose(uint32_t* rgb) const override;

  // InputSink
  void key(const KeyEvent& event) override { keyboard.host_key(event); }
  void mouse_motion(int x, int y) override { mouse.host_motion(x, y); }
  void mouse_button(MouseButton button, bool down) override { mouse.host_button(button, down); }
  void window_closed() override {
    mouse.host_release_all();
    keyboard.host_closed();
  }

  EgaAdapter ega;
  BgiState bgi;
  MouseDriver mouse;
  BiosKeyboard keyboard;

 private:
  Machine* machine_ = nullptr;
  mutable std::vector<uint8_t> colours_;  // compose's picture in colour numbers, kept for reuse
};

}  // namespace pc
