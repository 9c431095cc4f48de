// The mouse driver on interrupt 33h, Microsoft's functions 0 to 15: the visibility counter
// (-1 after a reset, each show raises it up to 0, the pointer shows at 0), the position in screen
// pixels within the set range, buttons as the bit mask (1 left, 2 right, 4 middle), press and
// release counts, motion counters, and the graphics pointer drawn from its screen and cursor masks
// over the presented picture.
#pragma once

#include <array>
#include <cstdint>

#include "dos.h"
#include "machine.h"

namespace pc {

class MouseDriver {
 public:
  static constexpr int BUTTONS = 3;
  // A click released before any query saw it down (a tap, two host events in one poll) reads
  // down from the first query that reports it until this much of the PC's time has passed.
  static constexpr Nanos QUICK_CLICK_NS = 10 * NS_PER_MS;

  MouseDriver();

  // One call of interrupt 33h. A position query that finds nothing new lets a millisecond pass.
  void serve(REGS& r, Machine& machine);

  // From the host: the pointer's place in screen pixels and the buttons.
  void host_motion(int x, int y);
  void host_button(MouseButton button, bool down);
  // The window is gone: no button stays held.
  void host_release_all();

  // Draws the pointer, when it is shown, over a 640 x 350 picture of colour numbers: the screen
  // mask ANDs, then the cursor mask XORs, every plane.
  void draw_pointer(uint8_t* picture) const;

  bool pointer_shown() const { return counter_ == 0; }
  int visibility() const { return counter_; }
  int x() const { return x_; }
  int y() const { return y_; }
  int buttons() const { return buttons_; }
  uint64_t generation() const { return generation_; }

 private:
  struct Counts {
    int presses = 0, releases = 0;
    int press_x = 0, press_y = 0, release_x = 0, release_y = 0;
  };

  void reset();
  void move_to(int x, int y);
  // The button mask a query reports now.
  int reported_buttons(Nanos now);
  void changed() { ++generation_; }

  int counter_ = -1;
  int x_ = 0, y_ = 0;
  int buttons_ = 0;
  int unseen_ = 0;  // pressed since the last query that reported the buttons
  int quick_ = 0;   // released while unseen: still reported down
  int quick_shown_ = 0;
  std::array<Nanos, BUTTONS> quick_since_{};
  int xmin_ = 0, xmax_ = 639, ymin_ = 0, ymax_ = 349;
  int hot_x_ = 0, hot_y_ = 0;
  std::array<uint16_t, 16> screen_mask_{};
  std::array<uint16_t, 16> cursor_mask_{};
  std::array<Counts, BUTTONS> counts_{};
  int ratio_x_ = 8, ratio_y_ = 16;    // mickeys per 8 pixels
  long motion_x_ = 0, motion_y_ = 0;  // in eighths of a mickey
  bool light_pen_ = true;
  uint16_t text_kind_ = 0, text_and_ = 0xFFFF, text_xor_ = 0x7700;
  int polled_x_ = -1, polled_y_ = -1, polled_buttons_ = -1;
  uint64_t generation_ = 0;
};

}  // namespace pc
