/*
 * Keeps both display pages as one byte per pixel in a single block, page after page, with the
 * palette applied only when a colour is looked up. The generation counter rises when the shown
 * page, its pixels or the palette are written to, so a viewer can tell when to redraw.
 */
#include "graphics_adapter.h"

#include <algorithm>

namespace pc {

EgaAdapter::EgaAdapter() : pages_(static_cast<std::size_t>(PAGES) * WIDTH * HEIGHT, 0) {}

void EgaAdapter::mode_set() {
  std::fill(pages_.begin(), pages_.end(), uint8_t{0});
  palette_ = DEFAULT_PALETTE;
  active_ = 0;
  visual_ = 0;
  ++generation_;
}

void EgaAdapter::set_active_page(int page) {
  if (page >= 0 && page < PAGES) active_ = page;
}

void EgaAdapter::set_visual_page(int page) {
  if (page >= 0 && page < PAGES && page != visual_) {
    visual_ = page;
    ++generation_;
  }
}

uint8_t EgaAdapter::pixel(int page, int x, int y) const {
  if (page < 0 || page >= PAGES || x < 0 || x >= WIDTH || y < 0 || y >= HEIGHT) return 0;
  return pages_[(static_cast<std::size_t>(page) * HEIGHT + static_cast<std::size_t>(y)) * WIDTH +
                static_cast<std::size_t>(x)];
}

void EgaAdapter::plot(int x, int y, uint8_t colour) {
  if (x < 0 || x >= WIDTH || y < 0 || y >= HEIGHT) return;
  uint8_t& p =
      pages_[(static_cast<std::size_t>(active_) * HEIGHT + static_cast<std::size_t>(y)) * WIDTH +
             static_cast<std::size_t>(x)];
  const uint8_t c = colour & 15;
  if (p != c) {
    p = c;
    // Drawing on the hidden page, or repeating a colour, leaves the shown picture as it was.
    if (active_ == visual_) ++generation_;
  }
}

void EgaAdapter::set_palette(int index, uint8_t ega_colour) {
  palette_[static_cast<std::size_t>(index & 15)] = ega_colour & 63;
  ++generation_;
}

uint32_t EgaAdapter::ega_to_rgb(uint8_t e) {
  // Bits 2, 1, 0 are red, green and blue at two thirds; bits 5, 4, 3 add the last third.
  auto channel = [e](int primary, int secondary) {
    return uint32_t{(e >> primary & 1u) * 0xAAu + (e >> secondary & 1u) * 0x55u};
  };
  // Value 20 has bits 4 and 2 set: red 0xAA, green 0x55, blue 0, so 0xAA5500, the EGA brown.
  return channel(2, 5) << 16 | channel(1, 4) << 8 | channel(0, 3);
}

uint32_t EgaAdapter::rgb(uint8_t colour) const {
  return ega_to_rgb(palette(colour));
}

const uint8_t* EgaAdapter::page_data(int page) const {
  // A page number out of range gives the nearest page, so the pointer always covers a whole page.
  return pages_.data() + static_cast<std::size_t>(std::clamp(page, 0, PAGES - 1)) * WIDTH * HEIGHT;
}

}  // namespace pc
