// The EGA adapter in its 640 x 350, 16-colour mode: two display pages of colour numbers, the
// palette registers, which page is drawn on and which is shown; and the graphics library's own
// state (colours, viewport, current position, text style), which lives with the adapter so that
// every fresh machine starts from the library's defaults.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

class EgaAdapter {
 public:
  static constexpr int WIDTH = 640;
  static constexpr int HEIGHT = 350;
  static constexpr int PAGES = 2;
  // The palette registers after a mode set: 6-bit rgbRGB values.
  static constexpr std::array<uint8_t, 16> DEFAULT_PALETTE = {0,  1,  2,  3,  4,  5,  20, 7,
                                                              56, 57, 58, 59, 60, 61, 62, 63};

  EgaAdapter();

  // A mode set: both pages black, the default palette, page 0 drawn on and shown.
  void mode_set();

  int active_page() const { return active_; }
  int visual_page() const { return visual_; }
  void set_active_page(int page);
  void set_visual_page(int page);

  uint8_t pixel(int page, int x, int y) const;
  // Writes a pixel of the active page; points off the screen are ignored.
  void plot(int x, int y, uint8_t colour);
  uint8_t peek(int x, int y) const { return pixel(active_, x, y); }

  uint8_t palette(int index) const { return palette_[static_cast<std::size_t>(index & 15)]; }
  void set_palette(int index, uint8_t ega_colour);
  // 0xRRGGBB of a colour number through the palette.
  uint32_t rgb(uint8_t colour) const;
  static uint32_t ega_to_rgb(uint8_t ega_colour);

  // Changes whenever the shown picture does.
  uint64_t generation() const { return generation_; }

  const uint8_t* page_data(int page) const;

 private:
  std::vector<uint8_t> pages_;
  std::array<uint8_t, 16> palette_ = DEFAULT_PALETTE;
  int active_ = 0;
  int visual_ = 0;
  uint64_t generation_ = 0;
};

// What the graphics library keeps between calls.
struct BgiState {
  bool graphics = false;  // between initgraph and closegraph
  bool display = false;   // the host shows the picture
  int result = 0;         // for graphresult
  std::string reason;     // the host's reason when graphics could not start
  std::string message;    // the text grapherrormsg last handed out
  int colour = 15;
  int bkcolor = 0;
  int fill_pattern = 1;
  int fill_colour = 15;
  int vp_left = 0, vp_top = 0, vp_right = EgaAdapter::WIDTH - 1, vp_bottom = EgaAdapter::HEIGHT - 1;
  bool vp_clip = true;
  int cp_x = 0, cp_y = 0;  // current position, relative to the viewport
  int font = 0, direction = 0, char_size = 1;
};

}  // namespace pc
