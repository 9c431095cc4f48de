// Pictures for the golden comparisons: PNG files read back, and differences counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace screen_test {

struct Picture {
  int w = 0, h = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB, row by row
  uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * w + x]; }
};

// False when the file is missing or not a PNG.
bool read_png(const std::string& path, Picture& out);

// Pixels that differ, outside an optional rectangle that is left out (x1 > x2: none); the first
// difference is described in `first`.
int differences(const Picture& a, const Picture& b, std::string& first, int x1 = 1, int y1 = 0,
                int x2 = 0, int y2 = 0);

// Where the golden pictures are kept, and whether they are to be made again
// (GROVIK_REGEN_GOLDEN=1).
std::string golden_dir();
bool regenerate_golden();

// Runs a command line through the shell; its exit status, and its standard output in `out`.
int run(const std::string& command, std::string* out = nullptr);

}  // namespace screen_test

namespace screen_test {

// A window dump of xwd (ZPixmap, 24 or 32 bits a pixel); false for anything else.
bool read_xwd(const std::string& path, Picture& out);

}  // namespace screen_test
