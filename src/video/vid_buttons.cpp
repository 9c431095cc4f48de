// The six screen regions, the button widget with its lamp, and the tempo and beat numbers.
#include <cstdio>

#include "graphics.h"
#include "grvvideo.h"

// clang-format off
//                                    x    y   xs  ys  xt  yt
const SCREEN_BLOCK pattern_region  = { 32,  22, 144, 16,  4, 10};
// The columns are the origin in pixels, the size of a cell, and the number of cells across and
// down. This one holds 12 buttons and reaches from 32 to 224 across and from 190 to 286 down.
const SCREEN_BLOCK control1_region = { 32, 190,  96, 16,  2,  6};
const SCREEN_BLOCK control2_region = {260, 190,  96, 16,  1,  6};
// One cell per character of the 30 by 15 program window, so the origin must agree with the list's
// position in vid_window.cpp.
const SCREEN_BLOCK program_region  = {370, 202,   8,  8, 30, 15};
// Three characters wide and placed on the number drawn by vid_display_tempo, so that a click on
// the number falls in this region.
const SCREEN_BLOCK tempo_region    = { 75, 312,  24, 16,  1,  1};
const SCREEN_BLOCK yesno_region    = {270, 308,  40, 16,  2,  1};
// clang-format on

const SCREEN_BLOCK* const blocklist[REGION_TTL + 1] = {
    &pattern_region, &control1_region, &control2_region, &program_region,
    &tempo_region,   &yesno_region,    nullptr};

const char bulb[] = "\xEC";

namespace {

struct Look {
  int face;
  int indent;  // label indent in characters; more than 1 means the button has a lamp
};

// clang-format off
Look look_of(int regionidx) {
  switch (regionidx) {
    case PATTERN_REGION:  return {MAGENTA, 3};
    case CONTROL1_REGION: return {BLUE, 3};
    case CONTROL2_REGION: return {RED, 1};
    case YESNO_REGION:    return {DARKGRAY, 1};
    default:              return {BLACK, 3};
  }
}
// clang-format on

int cells(const SCREEN_BLOCK* b) {
  return b->xt * b->yt;
}

}  // namespace

// Cells are numbered along the rows. In pattern_region index 5 is column 1 of row 1, which puts
// its corner at x = 32 + 144 = 176 and y = 22 + 16 = 38.
int inner_x(const SCREEN_BLOCK* block, int index) {
  return block->x + block->xs * (index % block->xt);
}

int inner_y(const SCREEN_BLOCK* block, int index) {
  return block->y + block->ys * (index / block->xt);
}

void draw_buttons(const SCREEN_BLOCK* b) {
  for (int c = 0; c < b->xt; ++c)
    for (int r = 0; r < b->yt; ++r) {
      const int cx = b->x + c * b->xs, cy = b->y + r * b->ys;
      // The frame starts one pixel inside the cell and ends on its last pixel, so neighbours keep
      // a one-pixel gap: 33 to 175, then from 177 in the pattern row.
      border(cx + 1, cy + 1, cx + b->xs - 1, cy + b->ys - 1, LIGHTGRAY, BLACK);
    }
}

// Repaints the face inside the frame, then the label. A button with a lamp ends with it dark, so a
// caller that wants it lit must call vid_set_button afterwards. The index is not checked here.
void vid_button_text(int regionidx, int index, const char* text) {
  if (regionidx < 0 || regionidx >= REGION_TTL) return;
  const SCREEN_BLOCK* b = blocklist[regionidx];
  const Look look = look_of(regionidx);
  const int cx = inner_x(b, index), cy = inner_y(b, index);
  mouse_hide();
  rect(cx + 2, cy + 2, b->xs - 4, b->ys - 4, look.face);
  mouse_show();
  // Set after rect, which leaves the face colour as the drawing colour.
  setcolor(YELLOW);
  mouse_hide();
  outtextxy(cx + 8 * look.indent + 2, cy + (b->ys - 8) / 2 + 1, text);
  mouse_show();
  if (look.indent > 1) vid_set_button(b, index, 0);
}

void vid_button_textlist(int regionidx, const VID_BUTTON* button) {
  if (regionidx < 0 || regionidx >= REGION_TTL) return;
  const int n = cells(blocklist[regionidx]);
  for (int i = 0; i < n; ++i) {
    if (button->text) {
      vid_button_text(regionidx, i, button->text);
      ++button;
    } else {
      // The pointer stays on the terminator, so all remaining cells are blanked. Entries beyond
      // the last cell are not drawn.
      vid_button_text(regionidx, i, "");
    }
  }
}

void vid_set_button(const SCREEN_BLOCK* region, int index, int on) {
  // An index outside the region is ignored, so -1 can stand for no button.
  if (index < 0 || index >= cells(region)) return;
  const int cx = inner_x(region, index), cy = inner_y(region, index);
  setcolor(on ? LIGHTGREEN : DARKGRAY);
  mouse_hide();
  outtextxy(cx + 10, cy + (region->ys - 8) / 2 + 1, bulb);
  mouse_show();
}

// Only the frame is redrawn, with its two colours swapped: a dark top and left edge looks pressed.
// Label and lamp stay as they are.
void vid_button_down(const SCREEN_BLOCK* block, int index, int down) {
  mouse_hide();
  const int bx = inner_x(block, index) + 1, by = inner_y(block, index) + 1;
  if (down)
    border(bx, by, bx + block->xs - 2, by + block->ys - 2, BLACK, LIGHTGRAY);
  else
    border(bx, by, bx + block->xs - 2, by + block->ys - 2, LIGHTGRAY, BLACK);
  mouse_show();
}

void display_number(int x, int y, int value, int w) {
  char text[48];
  // Right-aligned in w places, so 50 in a width of 3 is drawn as " 50".
  std::snprintf(text, sizeof text, "%*d", w, value);
  moveto(x, y);
  mouse_hide();
  dspback(x, y, w, 1, BLACK);
  // Must follow dspback, which changes the drawing colour.
  setcolor(GREEN);
  outtext(text);
  mouse_show();
}

void vid_display_tempo(int tempo) {
  display_number(75, 312, tempo, 3);
}

void vid_display_beat(int beat) {
  display_number(200, 312, beat, 1);
}
