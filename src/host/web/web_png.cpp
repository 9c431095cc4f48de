// PNG pictures of the screen in the page: the picture is drawn on the canvas and read back from
// it as a PNG, which the page keeps under the picture's name.
#include <vector>

#include "page_calls.h"
#include "png_image.h"

namespace pc {

bool write_png_rgb(const std::string& path, const uint32_t* rgb, int w, int h) {
  if (w <= 0 || h <= 0) return false;
  std::vector<uint8_t> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  for (std::size_t i = 0; i < rgba.size() / 4; ++i) {
    rgba[4 * i] = static_cast<uint8_t>(rgb[i] >> 16);
    rgba[4 * i + 1] = static_cast<uint8_t>(rgb[i] >> 8);
    rgba[4 * i + 2] = static_cast<uint8_t>(rgb[i]);
    rgba[4 * i + 3] = 0xFF;
  }
  return grovik_page_shot(path.c_str(), rgba.data(), w, h) != 0;
}

}  // namespace pc
