// PNG pictures of the screen: 8-bit RGB, written with libpng.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// `rgb` holds w x h pixels as 0xRRGGBB, row by row. False when the file cannot be written.
bool write_png_rgb(const std::string& path, const uint32_t* rgb, int w, int h);

}  // namespace pc
