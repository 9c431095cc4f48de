// GUSERIO: the user-I/O library on the graphics screen: cleared blocks, the scrolling list, text
// entry with a blinking cursor, and word-wrapped text blocks.
#pragma once

#include <cstdint>

struct SCROLL_REGION {
  int16_t x, y;       // left pixel, top pixel of the first visible line
  int16_t w;          // width in characters, the scroll-bar column included
  int16_t h;          // visible lines
  int16_t color;      // ordinary lines
  int16_t highcolor;  // the current line
  char** list;        // the line texts
  int16_t total;      // lines in the list
  int16_t offset;     // line shown on the first row
  int16_t current;    // the highlighted line, -1 for none
  int16_t wi, hi;     // character width and height in pixels
};

// Clears (x1, y1)-(x2, y2) to the background through a clipped viewport.
void clear_block(int x1, int y1, int x2, int y2);

int gscroll_init(SCROLL_REGION* region, int x, int y, int h, int w, int color, int highcolor,
                 char** list, int total);
// Gives the lists' shared image buffer back to the far heap, at the end of a run.
void gscroll_free();
void gscroll_display(SCROLL_REGION* region);
void gscroll_clear(SCROLL_REGION* region);
void gscroll_erase(SCROLL_REGION* region, int line1, int count);
void gscroll_quick(SCROLL_REGION* region);
void gscroll_up(SCROLL_REGION* region);
void gscroll_down(SCROLL_REGION* region);
int gscroll_index(SCROLL_REGION* region, int pos);
void gscroll_goto(SCROLL_REGION* region, int index);
void gscroll_update(SCROLL_REGION* region, int index);
void gscroll_cursor(SCROLL_REGION* region, int color);
void gscroll_cursor_on(SCROLL_REGION* region);
void gscroll_cursor_off(SCROLL_REGION* region);

// Edits str (max + 1 bytes at least) at the current position: 1 for Enter, 0 for Escape.
int ggetstr(int flags, char* str, int max, int bkcolor);
void bs();
void rubout(int len, int bkcolor);
int gtext_block(int flags, const char* str, int x1, int y1, int x2, int y2);
