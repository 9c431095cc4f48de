/*
 * Turns PNG files and xwd window dumps into one common form, rows of 0xRRGGBB pixels, so that
 * pictures from either source can be compared pixel by pixel. Both readers fill the caller's
 * picture only after their checks have passed, so a failed read leaves it as it was. A shell
 * helper runs the program that draws the pictures, and an environment variable tells the tests to
 * replace the golden files instead of comparing with them.
 */
#include "picture.h"

#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace screen_test {

bool read_png(const std::string& path, Picture& out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The format must be set between the two libpng calls: it selects the conversion to 3 bytes a
  // pixel, and PNG_IMAGE_SIZE depends on it.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return false;
  out.w = static_cast<int>(image.width);
  out.h = static_cast<int>(image.height);
  out.rgb.resize(static_cast<std::size_t>(out.w) * out.h);
  for (std::size_t i = 0; i < out.rgb.size(); ++i)
    out.rgb[i] = uint32_t{bytes[3 * i]} << 16 | uint32_t{bytes[3 * i + 1]} << 8 | bytes[3 * i + 2];
  return true;
}

int differences(const Picture& a, const Picture& b, std::string& first, int x1, int y1, int x2,
                int y2) {
  if (a.w != b.w || a.h != b.h) {
    first = "sizes differ: " + std::to_string(a.w) + "x" + std::to_string(a.h) + " and " +
            std::to_string(b.w) + "x" + std::to_string(b.h);
    // One more than the number of pixels, so a size mismatch is never 0 and cannot be mistaken for
    // a real count.
    return a.w * a.h + 1;
  }
  int n = 0;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) {
      if (x >= x1 && x <= x2 && y >= y1 && y <= y2) continue;
      if (a.at(x, y) == b.at(x, y)) continue;
      if (n++ == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "(%d, %d): %06X and %06X", x, y, a.at(x, y), b.at(x, y));
        first = text;
      }
    }
  return n;
}

std::string golden_dir() {
  return GROVIK_GOLDEN_DIR;
}

bool regenerate_golden() {
  const char* v = std::getenv("GROVIK_REGEN_GOLDEN");
  return v && std::strcmp(v, "1") == 0;
}

int run(const std::string& command, std::string* out) {
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
  // The output is read to its end before pclose waits for the command. A command that did not exit
  // normally, such as one ended by a signal, gives -1.
  const int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace screen_test

namespace screen_test {

namespace {

uint32_t be32(const std::vector<uint8_t>& b, std::size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The value of a colour mask scaled to 8 bits.
uint32_t channel(uint32_t pixel, uint32_t mask) {
  // Without this test the loop below would never find a set bit. For mask 0xF800 the shift is 11
  // and the maximum 31, so a field of 16 becomes 16 * 255 / 31 = 131.
  if (!mask) return 0;
  int shift = 0;
  while (!(mask >> shift & 1)) ++shift;
  const uint32_t v = (pixel & mask) >> shift, max = mask >> shift;
  return v * 255 / max;
}

}  // namespace

bool read_xwd(const std::string& path, Picture& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::vector<uint8_t> b;
  uint8_t buf[65536];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  // 25 words of 4 bytes make 100, so every header read below stays inside the buffer.
  if (b.size() < 100) return false;
  // The header: 25 big-endian words, then the window's name.
  const uint32_t header_size = be32(b, 0), version = be32(b, 4), format = be32(b, 8);
  const uint32_t width = be32(b, 16), height = be32(b, 20), byte_order = be32(b, 28);
  const uint32_t bpp = be32(b, 44), bytes_per_line = be32(b, 48);
  const uint32_t red = be32(b, 56), green = be32(b, 60), blue = be32(b, 64);
  const uint32_t ncolors = be32(b, 76);
  if (version != 7 || format != 2 || (bpp != 32 && bpp != 24)) return false;
  // The pixels follow the header and the colour table, which has 12 bytes an entry.
  const std::size_t data = header_size + std::size_t{ncolors} * 12;
  if (b.size() < data + std::size_t{bytes_per_line} * height) return false;
  out.w = static_cast<int>(width);
  out.h = static_cast<int>(height);
  out.rgb.assign(static_cast<std::size_t>(out.w) * out.h, 0);
  const std::size_t step = bpp / 8;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // Rows may be padded, so they are stepped by bytes_per_line and not by width * step.
      const std::size_t at = data + std::size_t{y} * bytes_per_line + x * step;
      uint32_t p = 0;
      // Byte order 0 puts the lowest byte first: 11 22 33 gives 0x332211, any other order
      // 0x112233.
      for (std::size_t k = 0; k < step; ++k)
        p |= uint32_t{b[at + k]} << (8 * (byte_order == 0 ? k : step - 1 - k));
      out.rgb[std::size_t{y} * width + x] =
          channel(p, red) << 16 | channel(p, green) << 8 | channel(p, blue);
    }
  return true;
}

}  // namespace screen_test
