// make_icon TITLE.png ICON.png: the menu icon, cut from the intro screen as the program draws it.
// The name in the intro's box ("GROVIK", size 3, one 24 x 24 cell a letter) is cut into its two
// halves, GRO over VIK, each scaled up three times on black: legible even at menu sizes.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int SCREEN_W = 640, SCREEN_H = 350;
// Where the intro screen draws the name: the box's middle line "| GROVIK |" is centred at size 3
// (240 pixels from x (639 - 240) / 2), so the name starts two cells in, on line 48.
constexpr int NAME_X = (639 - 240) / 2 + 48, NAME_Y = 48, CELL = 24, HALF_CELLS = 3;
constexpr int ICON = 256, SCALE = 3, GAP = 12;
constexpr int HALF_W = HALF_CELLS * CELL * SCALE, HALF_H = CELL * SCALE;
constexpr int LEFT = (ICON - HALF_W) / 2, TOP = (ICON - 2 * HALF_H - GAP) / 2;
static_assert(LEFT >= 0 && TOP >= 0, "the two halves fit the icon");

struct Rgb {
  std::vector<uint8_t> px;  // 3 bytes a pixel, row by row
  int w = 0, h = 0;
};

bool read_rgb(const char* path, Rgb& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  image.format = PNG_FORMAT_RGB;
  out.w = static_cast<int>(image.width);
  out.h = static_cast<int>(image.height);
  out.px.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.px.data(), 0, nullptr) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_icon TITLE.png ICON.png\n");
    return 2;
  }
  Rgb title;
  if (!read_rgb(argv[1], title) || title.w != SCREEN_W || title.h != SCREEN_H) {
    std::fprintf(stderr, "make_icon: %s is not a %d x %d picture of the screen\n", argv[1],
                 SCREEN_W, SCREEN_H);
    return 1;
  }
  std::vector<uint8_t> icon(static_cast<std::size_t>(ICON) * ICON * 3, 0);
  std::size_t lit = 0;
  for (int half = 0; half < 2; ++half) {
    const int from_x = NAME_X + half * HALF_CELLS * CELL;
    const int to_y = TOP + half * (HALF_H + GAP);
    for (int y = 0; y < HALF_H; ++y) {
      for (int x = 0; x < HALF_W; ++x) {
        const std::size_t s = (static_cast<std::size_t>(NAME_Y + y / SCALE) * SCREEN_W +
                               static_cast<std::size_t>(from_x + x / SCALE)) *
                              3;
        const std::size_t d =
            (static_cast<std::size_t>(to_y + y) * ICON + static_cast<std::size_t>(LEFT + x)) * 3;
        for (int c = 0; c < 3; ++c) icon[d + c] = title.px[s + c];
        lit += (title.px[s] | title.px[s + 1] | title.px[s + 2]) != 0;
      }
    }
  }
  // A screen that no longer draws the name there gives no icon rather than a black square.
  if (lit == 0) {
    std::fprintf(stderr, "make_icon: %s shows no name where the intro draws it\n", argv[1]);
    return 1;
  }
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = ICON;
  out.height = ICON;
  out.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&out, argv[2], 0, icon.data(), 0, nullptr)) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
