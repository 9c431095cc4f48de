/*
 * Keeps the state of an emulated mouse and answers the program's interrupt 33h calls from it. Host
 * events change the position, button mask and per-button counts as they arrive; serve() later
 * reports that state through the registers. Host motion and the program's own positioning both go
 * through move_to(), which holds the pointer inside the set range. Changes of position, shape or
 * visibility raise the generation number, so a caller can tell that the pointer may look
 * different. draw_pointer() lays the two masks over a finished picture.
 */
#include "mouse_driver.h"

#include <algorithm>

#include "dosmem.h"

namespace pc {

namespace {

// A pointer shape from its picture: B black, W white, X inverted, . transparent.
struct Shape {
  std::array<uint16_t, 16> screen{}, cursor{};
};

// Bit 15 is the leftmost pixel. B leaves both bits clear, W sets only the cursor bit, a dot only
// the screen bit, and X both. The row "BWB............." gives screen 1FFFh and cursor 4000h.
constexpr Shape shape(const char* const (&rows)[16]) {
  Shape s;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c) {
      const char p = rows[r][c];
      const auto bit = static_cast<uint16_t>(0x8000u >> c);
      if (p == '.' || p == 'X') s.screen[static_cast<std::size_t>(r)] |= bit;
      if (p == 'W' || p == 'X') s.cursor[static_cast<std::size_t>(r)] |= bit;
    }
  return s;
}

// The driver's own pointer after a reset: an arrow with its point at the top left.
// clang-format off
constexpr const char* const ARROW_PICTURE[16] = {
  "B...............",
  "BB..............",
  "BWB.............",
  "BWWB............",
  "BWWWB...........",
  "BWWWWB..........",
  "BWWWWWB.........",
  "BWWWWWWB........",
  "BWWWWWWWB.......",
  "BWWWWWBBBB......",
  "BWWBWWB.........",
  "BWB.BWWB........",
  "BB..BWWB........",
  "B....BWWB.......",
  ".....BWWB.......",
  "......BB........",
};
// clang-format on
constexpr Shape ARROW = shape(ARROW_PICTURE);

// Registers carry coordinates in two's complement: FFF6h reads as -10.
int16_t as_signed(uint16_t v) {
  return static_cast<int16_t>(v);
}
uint16_t word(int v) {
  return static_cast<uint16_t>(v);
}

}  // namespace

MouseDriver::MouseDriver() {
  reset();
}

// buttons_ is left alone because it mirrors the host: if it were cleared while a button is held,
// host_button() would take the later release for a repeat and drop it.
void MouseDriver::reset() {
  counter_ = -1;
  xmin_ = 0;
  xmax_ = 639;
  ymin_ = 0;
  ymax_ = 349;
  x_ = 320;
  y_ = 175;
  hot_x_ = 0;
  hot_y_ = 0;
  screen_mask_ = ARROW.screen;
  cursor_mask_ = ARROW.cursor;
  counts_ = {};
  ratio_x_ = 8;
  ratio_y_ = 16;
  motion_x_ = motion_y_ = 0;
  light_pen_ = true;
  text_kind_ = 0;
  text_and_ = 0xFFFF;
  text_xor_ = 0x7700;
  // A button mask is not negative, so -1 makes the next position query count as new and return
  // without waiting.
  polled_x_ = polled_y_ = polled_buttons_ = -1;
  unseen_ = quick_ = quick_shown_ = 0;
  changed();
}

// std::clamp needs the lower bound not above the upper one; functions 7 and 8 ensure that by
// swapping.
void MouseDriver::move_to(int x, int y) {
  x = std::clamp(x, xmin_, xmax_);
  y = std::clamp(y, ymin_, ymax_);
  if (x != x_ || y != y_) {
    x_ = x;
    y_ = y;
    changed();
  }
}

// Motion is measured after clamping, so pushing against the edge adds nothing. Pixels times
// mickeys per 8 pixels gives eighths: 5 pixels down at ratio 16 add 80, which is 10 mickeys.
void MouseDriver::host_motion(int x, int y) {
  const int old_x = x_, old_y = y_;
  move_to(x, y);
  motion_x_ += static_cast<long>(x_ - old_x) * ratio_x_;
  motion_y_ += static_cast<long>(y_ - old_y) * ratio_y_;
}

void MouseDriver::host_button(MouseButton button, bool down) {
  const int b = static_cast<int>(button);
  if (b < 0 || b >= BUTTONS) return;
  const int bit = 1 << b;
  // A repeated event with the same state stops here, so the counts hold real changes only and the
  // XOR below toggles the bit the right way.
  if (((buttons_ & bit) != 0) == down) return;
  buttons_ ^= bit;
  Counts& k = counts_[static_cast<std::size_t>(b)];
  quick_ &= ~bit;
  if (down) {
    unseen_ |= bit;
  } else if (unseen_ & bit) {
    // Released before a query saw the press: the button goes on being reported, and the cleared
    // shown bit means its time has not started yet.
    quick_ |= bit;
    quick_shown_ &= ~bit;
  }
  if (down) {
    // The cap keeps the count positive when the program reads the register as a signed 16-bit
    // number.
    k.presses = std::min(k.presses + 1, 0x7FFF);
    k.press_x = x_;
    k.press_y = y_;
  } else {
    k.releases = std::min(k.releases + 1, 0x7FFF);
    k.release_x = x_;
    k.release_y = y_;
  }
}

void MouseDriver::host_release_all() {
  for (int b = 0; b < BUTTONS; ++b) host_button(static_cast<MouseButton>(b), false);
  // Cleared after the loop, because the releases in it can themselves set bits here for presses
  // not yet seen.
  quick_ = 0;
}

// The first query that reports a quick click starts its clock. With a first query at time t,
// queries before t + 10 ms still read down, and the first one at or after that drops the bit
// before the mask is formed.
int MouseDriver::reported_buttons(Nanos now) {
  for (int b = 0; b < BUTTONS; ++b) {
    const int bit = 1 << b;
    if (!(quick_ & bit)) continue;
    Nanos& since = quick_since_[static_cast<std::size_t>(b)];
    if (!(quick_shown_ & bit)) {
      quick_shown_ |= bit;
      since = now;
    } else if (now - since >= QUICK_CLICK_NS) {
      quick_ &= ~bit;
    }
  }
  // The held buttons are in the returned mask, so their later release needs no lingering.
  unseen_ = 0;
  return buttons_ | quick_;
}

void MouseDriver::serve(REGS& r, Machine& machine) {
  switch (r.x.ax) {
    case 0:  // reset: installed, three buttons
      reset();
      r.x.ax = 0xFFFF;
      r.x.bx = BUTTONS;
      break;
    case 1:  // show: the counter rises, but never above 0
      if (counter_ < 0) {
        ++counter_;
        changed();
      }
      break;
    case 2:  // hide
      // Hides nest: two hides from 0 give -2, and two shows are needed before the pointer is back.
      if (counter_ > -0x7FFF) --counter_;
      changed();
      break;
    case 3: {  // position and buttons
      const int buttons = reported_buttons(machine.now());
      r.x.bx = word(buttons);
      r.x.cx = word(x_);
      r.x.dx = word(y_);
      // The reported mask is compared, not buttons_, so the end of a quick click also counts as
      // news.
      const bool same = x_ == polled_x_ && y_ == polled_y_ && buttons == polled_buttons_;
      polled_x_ = x_;
      polled_y_ = y_;
      polled_buttons_ = buttons;
      // A poll that finds nothing new: the program is waiting.
      if (same) machine.wait();
      break;
    }
    case 4:  // set position
      move_to(as_signed(r.x.cx), as_signed(r.x.dx));
      break;
    case 5:    // press information
    case 6: {  // release information
      // Read before AX is overwritten with the button mask.
      const bool press = r.x.ax == 5;
      const unsigned b = r.x.bx;
      r.x.ax = word(reported_buttons(machine.now()));
      if (b >= BUTTONS) {
        r.x.bx = r.x.cx = r.x.dx = 0;
        break;
      }
      Counts& k = counts_[b];
      int& count = press ? k.presses : k.releases;
      r.x.bx = word(count);
      r.x.cx = word(press ? k.press_x : k.release_x);
      r.x.dx = word(press ? k.press_y : k.release_y);
      // Only the count asked for starts again; the place of the last press or release stays.
      count = 0;
      break;
    }
    case 7:    // horizontal range
    case 8: {  // vertical range
      int lo = as_signed(r.x.cx), hi = as_signed(r.x.dx);
      if (lo > hi) std::swap(lo, hi);
      if (r.x.ax == 7) {
        xmin_ = lo;
        xmax_ = hi;
      } else {
        ymin_ = lo;
        ymax_ = hi;
      }
      // Brings a pointer left outside the new range back to its nearest edge.
      move_to(x_, y_);
      break;
    }
    case 9: {  // graphics pointer: hot spot BX, CX; masks at ES:DX
      hot_x_ = as_signed(r.x.bx);
      hot_y_ = as_signed(r.x.cx);
      // Real-mode address, segment times 16 plus offset: 1234h:0010h is 12350h. The 16 screen
      // words come first, the 16 cursor words 32 bytes later, low byte first.
      const uint32_t at = (uint32_t{machine.segs.es} << 4) + r.x.dx;
      auto read = [at](int i) {
        const uint32_t a = at + 2u * static_cast<uint32_t>(i);
        return static_cast<uint16_t>(*pc_at(a) | *pc_at(a + 1) << 8);
      };
      for (int i = 0; i < 16; ++i) {
        screen_mask_[static_cast<std::size_t>(i)] = read(i);
        cursor_mask_[static_cast<std::size_t>(i)] = read(16 + i);
      }
      changed();
      break;
    }
    case 10:  // text pointer: kind BX, masks or scan lines CX, DX (the screen is graphical)
      text_kind_ = r.x.bx;
      text_and_ = r.x.cx;
      text_xor_ = r.x.dx;
      break;
    case 11:  // motion counters since the last query, in mickeys
      // Only whole mickeys are reported and the rest is kept for the next query: 45 eighths give 5
      // and leave 5, -45 give -5 and leave -5.
      r.x.cx = word(static_cast<int>(motion_x_ / 8));
      r.x.dx = word(static_cast<int>(motion_y_ / 8));
      motion_x_ %= 8;
      motion_y_ %= 8;
      break;
    case 13:
      light_pen_ = true;
      break;
    case 14:
      light_pen_ = false;
      break;
    case 15:  // mickeys per 8 pixels; 0 would stop the pointer, so it is refused
      if (r.x.cx > 0 && r.x.dx > 0) {
        ratio_x_ = std::min<int>(r.x.cx, 0x7FFF);
        ratio_y_ = std::min<int>(r.x.dx, 0x7FFF);
      }
      break;
    default:  // functions the program does not use leave the registers as they were
      break;
  }
}

// Each pixel is clipped by itself, so a pointer partly outside the picture shows the part that is
// inside. Where both mask bits are set the colour is inverted: 1 becomes 14.
void MouseDriver::draw_pointer(uint8_t* picture) const {
  if (!pointer_shown()) return;
  for (int row = 0; row < 16; ++row) {
    const int sy = y_ - hot_y_ + row;
    if (sy < 0 || sy >= 350) continue;
    const uint16_t and_mask = screen_mask_[static_cast<std::size_t>(row)];
    const uint16_t xor_mask = cursor_mask_[static_cast<std::size_t>(row)];
    for (int col = 0; col < 16; ++col) {
      const int sx = x_ - hot_x_ + col;
      if (sx < 0 || sx >= 640) continue;
      const uint16_t bit = static_cast<uint16_t>(0x8000u >> col);
      uint8_t& p = picture[sy * 640 + sx];
      if (!(and_mask & bit)) p = 0;
      if (xor_mask & bit) p ^= 15;
    }
  }
}

}  // namespace pc
