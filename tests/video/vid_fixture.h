// The screen module on a bare PC: graphics started as the program starts them, the mouse reset
// with the drum stick selected.
#pragma once

#include "graphics.h"
#include "grvvideo.h"
#include "mouse.h"
#include "screen_fixture.h"

namespace screen_test {

class VidTest : public ScreenTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(vid_init(), 1);
    mouse_init();
    mouse_pointer(MP_DRUM_STICK);
  }
  void TearDown() override {
    gscroll_free();  // the far heap is this machine's
    vid_close();
  }

  // Paints a rectangle of the active page in colour c, as a test's background.
  void paint(int x1, int y1, int x2, int y2, int c) {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) console.ega.plot(x, y, static_cast<uint8_t>(c));
  }
  // Pixels that are not colour c in a rectangle.
  int other(int x1, int y1, int x2, int y2, int c) const {
    return (x2 - x1 + 1) * (y2 - y1 + 1) - count(x1, y1, x2, y2, c);
  }
  // The text drawn at (x, y) in colour c reads as the glyphs of s, nothing else in the cells.
  bool text_at(int x, int y, const char* s, int c) const;
};

}  // namespace screen_test
