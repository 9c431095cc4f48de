// Pages and the drawing primitives every widget and screen is built from.
#include <cstdio>
#include <cstring>

#include "graphics.h"
#include "grvvideo.h"
#include "vid_local.h"

namespace {
// Keeps drawing out of sight by using two pages: new_page turns to the other page and clears it,
// and flip_page shows what was drawn there. vid_init has to succeed before any of the primitives
// is used. Filled shapes end in one polygon helper, and the primitives that take a colour leave it
// set.
int page = 0;  // the page being drawn on
}

int vid_init() {
  registerbgidriver(EGAVGA_driver);
  int driver = EGA, mode = EGAHI;
  initgraph(&driver, &mode, "");
  const int result = graphresult();
  if (result != grOk) {
    std::printf("Graphics error: %s\n", grapherrormsg(result));
    std::fflush(stdout);
    return 0;
  }
  // The list's line pointers must be in place before the program window is first drawn.
  vid_link_window_store();
  page = 0;
  return 1;
}

void vid_close() {
  closegraph();
  restorecrtmode();
}

void new_page() {
  page = page == 0 ? 1 : 0;
  setactivepage(page);
  setbkcolor(BLACK);
  cleardevice();
}

void flip_page() {
  setvisualpage(page);
}

void vid_clrscr() {
  cleardevice();
}

namespace {

void solid(int x1, int y1, int x2, int y2, int color) {
  const int corners[8] = {x1, y1, x2, y1, x2, y2, x1, y2};
  setcolor(color);
  setfillstyle(SOLID_FILL, color);
  fillpoly(4, corners);
}

}  // namespace

void rect(int x, int y, int w, int h, int color) {
  solid(x, y, x + w, y + h, color);
}

void border(int x1, int y1, int x2, int y2, int color1, int color2) {
  // The corners stay as they were; the top edge stops one pixel short of the bottom edge.
  setcolor(color1);
  line(x1 + 1, y1, x2 - 2, y1);
  line(x1, y1 + 1, x1, y2 - 1);
  setcolor(color2);
  line(x1 + 1, y2, x2 - 1, y2);
  line(x2, y1 + 1, x2, y2 - 1);
}

void dspback(int x, int y, int w, int h, int bkcolor) {
  // Text cells are 8 pixels square with a margin of 2 around them: three characters at x = 75
  // cover 73 to 100.
  const int x1 = x - 2, y1 = y - 2, x2 = x + 8 * w + 1, y2 = y + 8 * h + 1;
  setcolor(bkcolor);
  rectangle(x1, y1, x2, y2);
  solid(x1, y1, x2, y2, bkcolor);
}

void dspborder(int x1, int y1, int w, int h, int bkcolor) {
  dspback(x1, y1, w, h, bkcolor);
  border(x1 - 3, y1 - 3, x1 + 8 * w + 2, y1 + 8 * h + 2, BLACK, LIGHTGRAY);
}

void hline(int y) {
  setcolor(LIGHTGRAY);
  line(4, y, 635, y);
}

void xytext(int x, int y, const char* str) {
  moveto(x, y);
  outtext(str);
}

void center_text(int y, const char* str) {
  // The width is measured in the current text style, so the style must be set first.
  outtextxy((639 - textwidth(str)) / 2, y, str);
}
