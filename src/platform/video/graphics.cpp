// The graphics library over the console's EGA adapter. All state is the console's, so a fresh
// machine starts from the library's defaults; without a console nothing is drawn.
#include "graphics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "font8x8.h"
#include "graphics_console.h"

namespace {

using pc::BgiState;
using pc::Console;
using pc::EgaAdapter;

constexpr int MAX_X = EgaAdapter::WIDTH - 1;
constexpr int MAX_Y = EgaAdapter::HEIGHT - 1;

// Drawing calls do nothing outside graphics mode, as the library's do.
Console* drawing() {
  Console* c = Console::current();
  return c && c->bgi.graphics ? c : nullptr;
}

// The clip rectangle in screen coordinates.
struct Clip {
  int left, top, right, bottom;
};

// The viewport is cut to the screen here. With clipping off the whole screen is the limit, but
// coordinates are still offset by the viewport's corner.
Clip clip_of(const BgiState& s) {
  if (!s.vp_clip) return {0, 0, MAX_X, MAX_Y};
  return {std::max(s.vp_left, 0), std::max(s.vp_top, 0), std::min(s.vp_right, MAX_X),
          std::min(s.vp_bottom, MAX_Y)};
}

// A pixel in viewport coordinates.
void plot(Console& c, const Clip& k, long x, long y, int colour) {
  // Callers pass long so that adding the viewport offset to a far-off coordinate has room; the
  // values are narrowed only after the clip test.
  x += c.bgi.vp_left;
  y += c.bgi.vp_top;
  if (x < k.left || x > k.right || y < k.top || y > k.bottom) return;
  c.ega.plot(static_cast<int>(x), static_cast<int>(y), static_cast<uint8_t>(colour));
}

// Both end points drawn.
void draw_line(Console& c, long x1, long y1, long x2, long y2, int colour) {
  const Clip k = clip_of(c.bgi);
  const long dx = x2 > x1 ? x2 - x1 : x1 - x2;
  const long dy = y2 > y1 ? y2 - y1 : y1 - y2;
  const long sx = x1 < x2 ? 1 : -1;
  const long sy = y1 < y2 ? 1 : -1;
  // Bresenham's method for every direction, with integers only. From (0,0) to (3,1) err starts at
  // 3 - 1 = 2 and the pixels are (0,0), (1,0), (2,1), (3,1). Both tests below must use the e2
  // taken before either step, since one pass may move in x and y together.
  long err = dx - dy;
  for (;;) {
    plot(c, k, x1, y1, colour);
    if (x1 == x2 && y1 == y2) return;
    const long e2 = 2 * err;
    if (e2 > -dy) {
      err -= dy;
      x1 += sx;
    }
    if (e2 < dx) {
      err += dx;
      y1 += sy;
    }
  }
}

void fill_span(Console& c, const Clip& k, long y, long x1, long x2, int colour) {
  const long ys = y + c.bgi.vp_top;
  if (ys < k.top || ys > k.bottom) return;
  // The span includes both ends. One that lies wholly outside the clip rectangle gives a > b and
  // draws nothing.
  const long a = std::max<long>(x1 + c.bgi.vp_left, k.left);
  const long b = std::min<long>(x2 + c.bgi.vp_left, k.right);
  for (long x = a; x <= b; ++x)
    c.ega.plot(static_cast<int>(x), static_cast<int>(ys), static_cast<uint8_t>(colour));
}

// The inside of a polygon, even-odd, sampled at pixel centres.
void fill_polygon(Console& c, int n, const int* p, int colour) {
  const Clip k = clip_of(c.bgi);
  long ymin = p[1], ymax = p[1];
  for (int i = 1; i < n; ++i) {
    ymin = std::min<long>(ymin, p[2 * i + 1]);
    ymax = std::max<long>(ymax, p[2 * i + 1]);
  }
  // The vertices are in viewport coordinates, so the clip limits are brought back to those.
  // Without this a huge polygon would scan rows that cannot show.
  ymin = std::max<long>(ymin, k.top - c.bgi.vp_top);
  ymax = std::min<long>(ymax, k.bottom - c.bgi.vp_top);
  std::vector<double> xs;
  for (long y = ymin; y <= ymax; ++y) {
    // Vertices are whole numbers, so a scan line at y + 0.5 never passes through one. Horizontal
    // edges therefore never count as crossed, which also keeps the division below from dividing by
    // zero.
    const double yc = static_cast<double>(y) + 0.5;
    xs.clear();
    for (int i = 0; i < n; ++i) {
      const int j = (i + 1) % n;
      const double x1 = p[2 * i], y1 = p[2 * i + 1], x2 = p[2 * j], y2 = p[2 * j + 1];
      if ((y1 <= yc && y2 > yc) || (y2 <= yc && y1 > yc))
        xs.push_back(x1 + (yc - y1) * (x2 - x1) / (y2 - y1));
    }
    // A closed outline is crossed an even number of times, so the sorted crossings pair up as
    // entry and exit.
    std::sort(xs.begin(), xs.end());
    for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
      // Pixels whose centres lie inside the span.
      const long a = static_cast<long>(std::ceil(xs[i] - 0.5));
      // For a square from 0 to 4 the crossings are 0 and 4, giving pixels 0 to 3. The right and
      // bottom edges are left to the outline that fillpoly draws.
      const long b = static_cast<long>(std::floor(xs[i + 1] - 0.5));
      if (a <= b) fill_span(c, k, y, a, b, colour);
    }
  }
}

void draw_text(Console& c, long x, long y, const char* s) {
  const Clip k = clip_of(c.bgi);
  const int n = c.bgi.char_size;
  for (; *s; ++s, x += 8L * n) {
    // The cast keeps characters above 127 from becoming negative indexes where char is signed.
    const uint8_t* glyph = pc::font8x8[static_cast<uint8_t>(*s)];
    // Each set bit becomes a block of n by n pixels: at size 2, column 3 covers x + 6 and x + 7.
    // Clear bits draw nothing, so the picture behind the text stays.
    for (int row = 0; row < 8; ++row)
      for (int col = 0; col < 8; ++col)
        if (glyph[row] & (0x80 >> col))
          for (int dy = 0; dy < n; ++dy)
            for (int dx = 0; dx < n; ++dx)
              plot(c, k, x + col * n + dx, y + row * n + dy, c.bgi.colour);
  }
}

// Takes screen coordinates and ignores the viewport's clip flag. It writes colour number 0, which
// appears in whatever background colour the palette holds.
void clear_rect(Console& c, int left, int top, int right, int bottom) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, MAX_X);
  bottom = std::min(bottom, MAX_Y);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) c.ega.plot(x, y, 0);
}

// clang-format off
const char* standard_message(int code) {
  switch (code) {
    case grOk:             return "No error";
    case grNoInitGraph:    return "(BGI) graphics not installed";
    case grNotDetected:    return "Graphics hardware not detected";
    case grFileNotFound:   return "Device driver file not found";
    case grInvalidDriver:  return "Invalid device driver file";
    case grNoLoadMem:      return "Not enough memory to load driver";
    case grNoScanMem:      return "Out of memory in scan fill";
    case grNoFloodMem:     return "Out of memory in flood fill";
    case grFontNotFound:   return "Font file not found";
    case grNoFontMem:      return "Not enough memory to load font";
    case grInvalidMode:    return "Invalid graphics mode for selected driver";
    case grError:          return "Graphics error";
    case grIOerror:        return "Graphics I/O error";
    case grInvalidFont:    return "Invalid font file";
    case grInvalidFontNum: return "Invalid font number";
    case grInvalidVersion: return "Invalid File Version Number";
    default:               return "Graphics error";
  }
}
// clang-format on

void defaults(BgiState& s) {
  s.colour = 15;
  s.bkcolor = 0;
  s.fill_pattern = SOLID_FILL;
  s.fill_colour = 15;
  s.vp_left = 0;
  s.vp_top = 0;
  s.vp_right = MAX_X;
  s.vp_bottom = MAX_Y;
  s.vp_clip = true;
  s.cp_x = 0;
  s.cp_y = 0;
  s.font = DEFAULT_FONT;
  s.direction = HORIZ_DIR;
  s.char_size = 1;
}

void leave_graphics(Console& c) {
  // The display flag keeps the host from being told to close twice, as when restorecrtmode has
  // already closed it.
  if (c.bgi.display && c.machine() && c.machine()->host) c.machine()->host->close_display();
  c.bgi.display = false;
  c.bgi.graphics = false;
}

// Image layout: two 16-bit words (width - 1, height - 1), then for every row the four planes,
// each (width + 7) / 8 bytes, leftmost pixel in bit 7.
constexpr unsigned IMAGE_HEADER = 4;

// Rows are padded to whole bytes: a 9 by 2 image takes 2 bytes per plane row, so 4 + 2 * 4 * 2 =
// 20 bytes.
unsigned long image_bytes(long w, long h) {
  return IMAGE_HEADER +
         static_cast<unsigned long>(h) * 4u * static_cast<unsigned long>((w + 7) / 8);
}

}  // namespace

// Never needs to run: its address is what registerbgidriver recognises.
void EGAVGA_driver() {}

int registerbgidriver(void (*driver)()) {
  return driver == &EGAVGA_driver ? int{EGA} : int{grInvalidDriver};
}

void initgraph(int* graphdriver, int* graphmode, const char* /*pathtodriver*/) {
  Console* c = Console::current();
  if (!c) {
    if (graphdriver) *graphdriver = grNotDetected;
    return;
  }
  BgiState& s = c->bgi;
  // A second initgraph ends the current session first, so the display is closed before it is
  // opened again.
  if (s.graphics) leave_graphics(*c);
  s.reason.clear();
  const int driver = graphdriver ? *graphdriver : DETECT;
  const int mode = graphmode ? *graphmode : EGAHI;
  int result = grOk;
  // DETECT accepts any requested mode, since the mode is set to EGAHI on success. An explicit EGA
  // request must name EGAHI itself.
  if (driver != DETECT && driver != EGA)
    result = grNotDetected;
  else if (driver == EGA && mode != EGAHI)
    result = grInvalidMode;
  // The host is asked only once the request is valid. With no host, graphics still start and are
  // drawn in memory without a display.
  if (result == grOk && c->machine() && c->machine()->host) {
    std::string reason;
    if (!c->machine()->host->open_display(reason)) {
      result = grNotDetected;
      s.reason = reason.empty() ? "the host has no display" : reason;
    } else {
      s.display = true;
    }
  }
  // The outcome is left for graphresult and, on failure, also stored in *graphdriver. The graphics
  // flag is then still false, so later drawing calls do nothing.
  s.result = result;
  if (result != grOk) {
    if (graphdriver) *graphdriver = result;
    return;
  }
  if (graphdriver) *graphdriver = EGA;
  if (graphmode) *graphmode = EGAHI;
  // The mode set restores the default palette, which has to agree with the background colour 0
  // that defaults() records.
  c->ega.mode_set();
  defaults(s);
  s.graphics = true;
}

int graphresult() {
  Console* c = Console::current();
  if (!c) return grNoInitGraph;
  const int r = c->bgi.result;
  // Reading the result clears it, so a second call gives grOk until something else fails.
  c->bgi.result = grOk;
  return r;
}

const char* grapherrormsg(int errorcode) {
  Console* c = Console::current();
  if (!c) return standard_message(errorcode);
  std::string& m = c->bgi.message;
  // The text lives in the console's state, so the returned pointer holds only until the next call
  // changes it.
  m = standard_message(errorcode);
  if (errorcode == grNotDetected && !c->bgi.reason.empty()) m += " (" + c->bgi.reason + ")";
  return m.c_str();
}

void closegraph() {
  if (Console* c = Console::current()) leave_graphics(*c);
}

void restorecrtmode() {
  if (Console* c = Console::current()) {
    // Only the display is closed. The graphics flag stays set, so drawing into the pages still
    // works until closegraph.
    if (c->bgi.display && c->machine() && c->machine()->host) c->machine()->host->close_display();
    c->bgi.display = false;
  }
}

void setactivepage(int page) {
  if (Console* c = drawing()) c->ega.set_active_page(page);
}

void setvisualpage(int page) {
  if (Console* c = drawing()) c->ega.set_visual_page(page);
}

void setbkcolor(int color) {
  if (Console* c = drawing()) {
    // The background is colour number 0 shown in the chosen colour.
    c->bgi.bkcolor = color & 15;
    // Only palette entry 0 changes and no pixel is rewritten, so everything already drawn in
    // colour 0 changes shade at once.
    c->ega.set_palette(0, EgaAdapter::DEFAULT_PALETTE[static_cast<std::size_t>(color & 15)]);
  }
}

int getbkcolor() {
  Console* c = drawing();
  return c ? c->bgi.bkcolor : 0;
}

void cleardevice() {
  if (Console* c = drawing()) {
    // Clears the whole screen of the active page whatever the viewport is; the viewport itself is
    // kept.
    clear_rect(*c, 0, 0, MAX_X, MAX_Y);
    c->bgi.cp_x = c->bgi.cp_y = 0;
  }
}

void clearviewport() {
  if (Console* c = drawing()) {
    const BgiState& s = c->bgi;
    clear_rect(*c, s.vp_left, s.vp_top, s.vp_right, s.vp_bottom);
    c->bgi.cp_x = c->bgi.cp_y = 0;
  }
}

void setviewport(int left, int top, int right, int bottom, int clip) {
  Console* c = drawing();
  if (!c) return;
  // The corners are absolute screen coordinates, not relative to the old viewport. A rejected call
  // leaves the old viewport and current position as they were.
  if (left < 0 || top < 0 || right > MAX_X || bottom > MAX_Y || left > right || top > bottom) {
    c->bgi.result = grError;
    return;
  }
  BgiState& s = c->bgi;
  s.vp_left = left;
  s.vp_top = top;
  s.vp_right = right;
  s.vp_bottom = bottom;
  s.vp_clip = clip != 0;
  s.cp_x = s.cp_y = 0;
}

void getviewsettings(viewporttype* v) {
  Console* c = drawing();
  if (!c || !v) return;
  *v = {c->bgi.vp_left, c->bgi.vp_top, c->bgi.vp_right, c->bgi.vp_bottom, c->bgi.vp_clip ? 1 : 0};
}

// These three limits are fixed, so they answer even before initgraph.
int getmaxx() {
  return MAX_X;
}
int getmaxy() {
  return MAX_Y;
}
int getmaxcolor() {
  return 15;
}

void setcolor(int color) {
  if (Console* c = drawing()) c->bgi.colour = color & 15;
}

int getcolor() {
  Console* c = drawing();
  return c ? c->bgi.colour : 0;
}

void setfillstyle(int pattern, int color) {
  Console* c = drawing();
  if (!c) return;
  // The program fills solidly; patterned fills are not offered.
  if (pattern != EMPTY_FILL && pattern != SOLID_FILL) {
    c->bgi.result = grError;
    return;
  }
  c->bgi.fill_pattern = pattern;
  c->bgi.fill_colour = color & 15;
}

void putpixel(int x, int y, int color) {
  if (Console* c = drawing()) plot(*c, clip_of(c->bgi), x, y, color & 15);
}

unsigned getpixel(int x, int y) {
  Console* c = drawing();
  if (!c) return 0;
  // The viewport shifts the point but does not clip it; a point off the screen reads as 0.
  return c->ega.peek(x + c->bgi.vp_left, y + c->bgi.vp_top);
}

void line(int x1, int y1, int x2, int y2) {
  if (Console* c = drawing()) draw_line(*c, x1, y1, x2, y2, c->bgi.colour);
}

void lineto(int x, int y) {
  if (Console* c = drawing()) {
    // Starts at the current position and then moves it to the end point, so successive calls draw
    // a connected path. linerel relies on this to move the position too.
    draw_line(*c, c->bgi.cp_x, c->bgi.cp_y, x, y, c->bgi.colour);
    c->bgi.cp_x = x;
    c->bgi.cp_y = y;
  }
}

void linerel(int dx, int dy) {
  if (Console* c = drawing()) lineto(c->bgi.cp_x + dx, c->bgi.cp_y + dy);
}

void rectangle(int left, int top, int right, int bottom) {
  Console* c = drawing();
  if (!c) return;
  const int k = c->bgi.colour;
  draw_line(*c, left, top, right, top, k);
  draw_line(*c, right, top, right, bottom, k);
  draw_line(*c, right, bottom, left, bottom, k);
  draw_line(*c, left, bottom, left, top, k);
}

// The points are x, y pairs and the outline is not closed: three points give two lines. A caller
// wanting a closed shape repeats the first point.
void drawpoly(int numpoints, const int* p) {
  Console* c = drawing();
  if (!c || !p || numpoints < 2) return;
  for (int i = 0; i + 1 < numpoints; ++i)
    draw_line(*c, p[2 * i], p[2 * i + 1], p[2 * i + 2], p[2 * i + 3], c->bgi.colour);
}

void fillpoly(int numpoints, const int* p) {
  Console* c = drawing();
  if (!c || !p || numpoints < 2) return;
  // An empty fill still paints the inside, with colour 0, so it hides what was there.
  const int inside = c->bgi.fill_pattern == EMPTY_FILL ? 0 : c->bgi.fill_colour;
  // The inside goes first so that the outline stays on top. Unlike drawpoly, the last point is
  // joined to the first; two points have no inside and give just the line.
  if (numpoints >= 3) fill_polygon(*c, numpoints, p, inside);
  for (int i = 0; i < numpoints; ++i) {
    const int j = (i + 1) % numpoints;
    draw_line(*c, p[2 * i], p[2 * i + 1], p[2 * j], p[2 * j + 1], c->bgi.colour);
  }
}

void moveto(int x, int y) {
  if (Console* c = drawing()) {
    c->bgi.cp_x = x;
    c->bgi.cp_y = y;
  }
}

void moverel(int dx, int dy) {
  if (Console* c = drawing()) {
    c->bgi.cp_x += dx;
    c->bgi.cp_y += dy;
  }
}

int getx() {
  Console* c = drawing();
  return c ? c->bgi.cp_x : 0;
}

int gety() {
  Console* c = drawing();
  return c ? c->bgi.cp_y : 0;
}

void settextstyle(int font, int direction, int charsize) {
  Console* c = drawing();
  if (!c) return;
  // Only the bit-mapped font is built in, and it is drawn horizontally.
  if (font != DEFAULT_FONT) {
    c->bgi.result = grFontNotFound;
    return;
  }
  c->bgi.font = font;
  c->bgi.direction = direction == VERT_DIR ? VERT_DIR : HORIZ_DIR;
  // Out-of-range sizes are brought to the nearest limit and not reported: 0 becomes 1 and 12
  // becomes 10.
  c->bgi.char_size = std::clamp(charsize, 1, 10);
}

void outtext(const char* s) {
  Console* c = drawing();
  if (!c || !s) return;
  draw_text(*c, c->bgi.cp_x, c->bgi.cp_y, s);
  // Moves the current position past the text so the next call continues from there; outtextxy
  // leaves it alone.
  c->bgi.cp_x += textwidth(s);
}

void outtextxy(int x, int y, const char* s) {
  Console* c = drawing();
  if (!c || !s) return;
  draw_text(*c, x, y, s);
}

int textwidth(const char* s) {
  Console* c = drawing();
  if (!c || !s) return 0;
  // Three characters at size 2 are 3 * 8 * 2 = 48 pixels wide.
  return static_cast<int>(std::strlen(s)) * 8 * c->bgi.char_size;
}

int textheight(const char* s) {
  Console* c = drawing();
  if (!c || !s) return 0;
  return 8 * c->bgi.char_size;
}

unsigned imagesize(int left, int top, int right, int bottom) {
  // Both corners belong to the image and may come in either order. The full screen needs 4 + 350 *
  // 4 * 80 = 112,004 bytes, so it returns 0xFFFF.
  const long w = std::labs(static_cast<long>(right) - left) + 1;
  const long h = std::labs(static_cast<long>(bottom) - top) + 1;
  const unsigned long n = image_bytes(w, h);
  // As the library of the day: an image of 64 KB or more cannot be had.
  return n >= 0xFFFFul ? 0xFFFFu : static_cast<unsigned>(n);
}

void getimage(int left, int top, int right, int bottom, void* bitmap) {
  Console* c = drawing();
  if (!c || !bitmap) return;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const long w = static_cast<long>(right) - left + 1;
  const long h = static_cast<long>(bottom) - top + 1;
  // Uses the same limit as imagesize; an image that is too large leaves the buffer untouched.
  if (image_bytes(w, h) >= 0xFFFFul) return;
  auto* b = static_cast<uint8_t*>(bitmap);
  b[0] = static_cast<uint8_t>((w - 1) & 0xFF);
  b[1] = static_cast<uint8_t>((w - 1) >> 8);
  b[2] = static_cast<uint8_t>((h - 1) & 0xFF);
  b[3] = static_cast<uint8_t>((h - 1) >> 8);
  const long row_bytes = (w + 7) / 8;
  uint8_t* out = b + IMAGE_HEADER;
  // The loop below only sets bits, so the planes and the padding must start at zero.
  std::memset(out, 0, static_cast<std::size_t>(h * 4 * row_bytes));
  for (long y = 0; y < h; ++y)
    for (long x = 0; x < w; ++x) {
      const uint8_t v = c->ega.peek(static_cast<int>(left + c->bgi.vp_left + x),
                                    static_cast<int>(top + c->bgi.vp_top + y));
      // Colour 5 sets the pixel's bit in planes 0 and 2 of its row.
      for (int plane = 0; plane < 4; ++plane)
        if (v >> plane & 1) out[(y * 4 + plane) * row_bytes + x / 8] |= 0x80 >> (x % 8);
    }
}

void putimage(int left, int top, const void* bitmap, int op) {
  Console* c = drawing();
  if (!c || !bitmap) return;
  const auto* b = static_cast<const uint8_t*>(bitmap);
  // The header holds each size less one, low byte first, as getimage stores it.
  const long w = (b[0] | b[1] << 8) + 1;
  const long h = (b[2] | b[3] << 8) + 1;
  const long row_bytes = (w + 7) / 8;
  const uint8_t* in = b + IMAGE_HEADER;
  const Clip k = clip_of(c->bgi);
  for (long y = 0; y < h; ++y)
    for (long x = 0; x < w; ++x) {
      uint8_t v = 0;
      // Puts the colour number together again from one bit of each plane.
      for (int plane = 0; plane < 4; ++plane)
        if (in[(y * 4 + plane) * row_bytes + x / 8] & (0x80 >> (x % 8))) v |= 1 << plane;
      const long sx = left + c->bgi.vp_left + x, sy = top + c->bgi.vp_top + y;
      // Clipped pixel by pixel, so an image partly outside still shows the rest.
      if (sx < k.left || sx > k.right || sy < k.top || sy > k.bottom) continue;
      const uint8_t old = c->ega.peek(static_cast<int>(sx), static_cast<int>(sy));
      uint8_t out = v;
      switch (op) {
        case XOR_PUT:
          out = old ^ v;
          break;
        case OR_PUT:
          out = old | v;
          break;
        case AND_PUT:
          out = old & v;
          break;
        case NOT_PUT:
          // The complement is kept to four bits: colour 5 becomes 10.
          out = ~v & 15;
          break;
        default:
          break;
      }
      c->ega.plot(static_cast<int>(sx), static_cast<int>(sy), out);
    }
}
