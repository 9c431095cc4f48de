// The program window: the one scrolling list of the system over its 200-line store.
#include <algorithm>

#include "graphics.h"
#include "grvvideo.h"
#include "vid_local.h"

char wintext[WINTEXT_LINES][WINTEXT_WIDTH + 1];

namespace {

char* wintextptr[WINTEXT_LINES];
SCROLL_REGION pgmwin = {370, 202, 30, 15, GREEN, LIGHTGREEN, wintextptr, 0, 0, -1, 8, 8};

// The last visible row shows the line after the current one, so the current line may be at most
// the second last of the store, and the list no longer than that.
constexpr int LAST_LINE = WINTEXT_LINES - 2;
int store_total(int total) {
  return std::clamp(total, 0, LAST_LINE + 1);
}

}  // namespace

void vid_link_window_store() {
  for (int i = 0; i < WINTEXT_LINES; ++i) wintextptr[i] = wintext[i];
}

int vid_window_init(int total) {
  return gscroll_init(&pgmwin, 370, 202, 15, 30, GREEN, LIGHTGREEN, wintextptr, store_total(total));
}

const SCROLL_REGION& vid_window() {
  return pgmwin;
}

void vid_display_new_window(int total_lines, const char* header) {
  mouse_hide();
  pgmwin.offset = 0;
  pgmwin.current = -1;
  pgmwin.total = static_cast<int16_t>(store_total(total_lines));
  vid_display_window_header(header);
  gscroll_display(&pgmwin);
  mouse_show();
}

void vid_display_window() {
  mouse_hide();
  gscroll_display(&pgmwin);
  mouse_show();
}

void vid_display_window_header(const char* header) {
  mouse_hide();
  clear_block(370, 194, 610, 201);
  setcolor(YELLOW);
  outtextxy(370, 194, header);
  mouse_show();
}

void vid_display_window_line(int idx) {
  // A line outside the store is never drawn.
  if (idx < 0 || idx > LAST_LINE) return;
  mouse_hide();
  if (idx > pgmwin.total) pgmwin.total = static_cast<int16_t>(store_total(pgmwin.total + 1));
  gscroll_update(&pgmwin, idx);
  mouse_show();
}

int vid_display_window_pos(int pos) {
  mouse_hide();
  const int index = gscroll_index(&pgmwin, pos);
  gscroll_goto(&pgmwin, index);
  mouse_show();
  return index;
}

void vid_display_window_shrink() {
  if (pgmwin.total > 0) --pgmwin.total;
}

int vid_display_window_offset() {
  return pgmwin.offset;
}
