/*
 * Draws lists, text entry and wrapped text through the graphics library's current colour, position
 * and viewport. A list is a SCROLL_REGION that gscroll_init must fill first; gscroll_goto then
 * moves the highlight and chooses between shifting the picture by one line and redrawing it. The
 * image buffer and quick_scroll are common to the lists, so a capture belongs to the list that
 * made it last. Text entry and text blocks instead advance along the current position with outtext
 * and moverel.
 */
#include "guserio.h"

#include <algorithm>
#include <cstring>

#include "alloc.h"
#include "conio.h"
#include "getkey.h"
#include "graphics.h"
#include "pc.h"

namespace {

// One image buffer for all lists, to move the rows of a list up by one line.
void* fbuffer = nullptr;
// 1 from a capture by gscroll_quick until the image is used or dropped; gscroll_up then skips its
// own capture.
int quick_scroll = 0;

constexpr char FULL_BLOCK[] = "\xDB";
constexpr char UP_TRIANGLE[] = "\x1E";
constexpr char DOWN_TRIANGLE[] = "\x1F";
constexpr char LIGHT_SHADE[] = "\xB0";

void draw_line_text(const SCROLL_REGION* r, int index, int row, int color) {
  setcolor(color);
  outtextxy(r->x, r->y + row * r->hi, r->list[index]);
}

}  // namespace

void clear_block(int x1, int y1, int x2, int y2) {
  // A rectangle off the screen is clipped to it; an empty one clears nothing (the library would
  // refuse the viewport and clear the whole screen instead).
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, getmaxx());
  y2 = std::min(y2, getmaxy());
  if (x1 > x2 || y1 > y2) return;
  setviewport(x1, y1, x2, y2, 1);
  clearviewport();
  // The viewport ends as the full screen, whatever it was before the call.
  setviewport(0, 0, getmaxx(), getmaxy(), 1);
}

int gscroll_init(SCROLL_REGION* r, int x, int y, int h, int w, int color, int highcolor,
                 char** list, int total) {
  r->x = static_cast<int16_t>(x);
  r->y = static_cast<int16_t>(y);
  r->h = static_cast<int16_t>(h);
  r->w = static_cast<int16_t>(w);
  r->color = static_cast<int16_t>(color);
  r->highcolor = static_cast<int16_t>(highcolor);
  r->list = list;
  r->total = static_cast<int16_t>(total);
  r->offset = 0;
  r->current = 0;
  r->wi = static_cast<int16_t>(textwidth("C"));
  r->hi = static_cast<int16_t>(textheight("C"));
  if (fbuffer) farfree(fbuffer);
  // Room for slightly more than gscroll_quick captures from this region: with w = 20, h = 10 and 8
  // x 8 characters it asks for 161 x 81 pixels, while the capture takes 152 x 72.
  fbuffer = farmalloc(imagesize(0, 0, r->w * r->wi, r->h * r->hi));
  quick_scroll = 0;
  return fbuffer ? 1 : 0;
}

void gscroll_free() {
  if (fbuffer) farfree(fbuffer);
  fbuffer = nullptr;
  quick_scroll = 0;
}

// The right edge leaves out the scroll-bar column: with x = 0, w = 20 and wi = 8 pixels 0 to 151
// are cleared, and the bar starts at 152.
void gscroll_erase(SCROLL_REGION* r, int line1, int count) {
  clear_block(r->x, r->y + line1 * r->hi, r->x + (r->w - 1) * r->wi - 1,
              r->y + (line1 + count) * r->hi - 1);
}

void gscroll_clear(SCROLL_REGION* r) {
  gscroll_erase(r, 0, r->h);
}

void gscroll_display(SCROLL_REGION* r) {
  gscroll_clear(r);
  for (int k = 0; k < r->h; ++k) {
    // Rows past the end of the list stay blank but still get their piece of the scroll bar.
    if (r->offset + k < r->total) draw_line_text(r, r->offset + k, k, r->color);
    const char* bar = k == 0 ? UP_TRIANGLE : k == r->h - 1 ? DOWN_TRIANGLE : LIGHT_SHADE;
    setcolor(LIGHTGRAY);
    outtextxy(r->x + (r->w - 1) * r->wi, r->y + k * r->hi, bar);
  }
  quick_scroll = 0;
}

// Captures the second to the last row without the scroll bar; putting that image back at the top
// moves the text up one line.
void gscroll_quick(SCROLL_REGION* r) {
  if (!fbuffer) return;
  getimage(r->x, r->y + r->hi, r->x + (r->w - 1) * r->wi - 1, r->y + r->h * r->hi - 1, fbuffer);
  quick_scroll = 1;
}

// Expects offset to be raised already. The captured rows land one row higher, so only the last row
// needs drawing.
void gscroll_up(SCROLL_REGION* r) {
  if (!quick_scroll) gscroll_quick(r);
  if (fbuffer) putimage(r->x, r->y, fbuffer, COPY_PUT);
  quick_scroll = 0;
  gscroll_erase(r, r->h - 1, 1);
  draw_line_text(r, r->offset + r->h - 1, r->h - 1, r->color);
}

// The captured image serves only upward shifts, so the other direction redraws all rows.
void gscroll_down(SCROLL_REGION* r) {
  gscroll_display(r);
}

int gscroll_index(SCROLL_REGION* r, int pos) {
  int index;
  if (pos == 0)
    index = r->current - 1;
  else if (pos >= r->h - 1)
    index = r->current + 1;
  else if (pos == r->h - 2)
    index = r->total - 1;
  else
    index = r->total * pos / r->h;
  if (index >= r->total) return r->total - 1;
  if (index < 0) return 0;
  return index;
}

void gscroll_goto(SCROLL_REGION* r, int index) {
  if (index != r->current) {
    int offset = r->offset;
    if (index < r->offset)
      offset = std::max(index, 0);
    else if (index - r->offset >= r->h - 1)
      offset = index - r->h + 2;
    // This must come before current and offset change, because the row to repaint is computed from
    // both.
    gscroll_cursor_off(r);
    r->current = static_cast<int16_t>(index);
    if (offset != r->offset) {
      const int old = r->offset;
      r->offset = static_cast<int16_t>(offset);
      if (offset == old + 1)
        gscroll_up(r);
      else if (offset == old - 1)
        gscroll_down(r);
      else
        gscroll_display(r);
    }
  }
  quick_scroll = 0;
  gscroll_cursor_on(r);
}

void gscroll_update(SCROLL_REGION* r, int index) {
  if (index < r->offset || index - r->offset >= r->h - 1 || index != r->current)
    gscroll_goto(r, index);
  // The row is cleared first because outtextxy draws only the strokes of the characters, and the
  // old text would show through. gscroll_goto has already brought the line into view.
  gscroll_erase(r, index - r->offset, 1);
  gscroll_cursor_on(r);
}

void gscroll_cursor(SCROLL_REGION* r, int color) {
  if (r->current < 0) return;
  draw_line_text(r, r->current, r->current - r->offset, color);
}

void gscroll_cursor_on(SCROLL_REGION* r) {
  gscroll_cursor(r, r->highcolor);
}
void gscroll_cursor_off(SCROLL_REGION* r) {
  gscroll_cursor(r, r->color);
}

void bs() {
  moverel(-textwidth("C"), 0);
}

// Paints over len cells in the background colour, then restores the starting x and the caller's
// colour so that the next text goes into the cleared cells.
void rubout(int len, int bkcolor) {
  const int color = getcolor();
  const int x = getx();
  setcolor(bkcolor);
  for (int i = 0; i < len; ++i) outtext(FULL_BLOCK);
  moveto(x, gety());
  setcolor(color);
}

// The text already in str is the starting value, cut to max characters, so str must be
// initialised. Editing happens in place: Escape returns 0 but does not bring the former text back.
int ggetstr(int flags, char* str, int max, int bkcolor) {
  max = std::max(max, 0);
  str[max] = '\0';
  int len = static_cast<int>(std::strlen(str));
  outtext(str);
  int last = -1;
  while (last != KEY_ENTER && last != KEY_ESCAPE) {
    if (kbhit()) {
      const int key = getkey();
      last = key;
      if (key == KEY_BACKSPACE) {
        if (len > 0) {
          bs();
          rubout(1, bkcolor);
          str[--len] = '\0';
        }
      } else if (key >= 32 && key <= 122 && len < max &&
                 valid_char(flags, static_cast<char>(key))) {
        const char typed[2] = {static_cast<char>(key), '\0'};
        outtext(typed);
        str[len++] = static_cast<char>(key);
        str[len] = '\0';
      }
    } else {
      // The cursor blinks once: a block in the text colour, then the cell cleared again.
      delay(150);
      outtext(FULL_BLOCK);
      bs();
      // A waiting key skips the second half of the blink, but the block is still wiped before the
      // key is handled.
      if (!kbhit()) delay(150);
      rubout(1, bkcolor);
    }
  }
  return last == KEY_ENTER ? 1 : 0;
}

// Flag 1 justifies full lines; flags 2 and 4 space lines at one and a half or two text heights,
// with 2 winning if both are set.
int gtext_block(int flags, const char* str, int x1, int y1, int x2, int /*y2*/) {
  const int cw = textwidth("*");
  if (cw <= 0) return 1;  // outside graphics there is nothing to lay out
  // A block narrower than one character still takes one character a line.
  const int maxw = std::max((x2 - x1) / cw, 1);
  int advance = textheight("*");
  if (flags & 2)
    advance = advance * 3 / 2;
  else if (flags & 4)
    advance *= 2;
  moveto(x1, y1);
  const char* p = str;
  while (*p) {
    int brk = 0, last_space = 0, spaces = 0, i = 0;
    for (; i < maxw && p[i]; ++i)
      if (p[i] == ' ') {
        brk = i + 1;
        last_space = i;
        ++spaces;
      }
    int gap = cw;
    if (!p[i]) {
      brk = i;  // the last line
    } else if (brk == 0) {
      brk = maxw;  // a word longer than a line is broken where the line ends
    } else if ((flags & 1) && spaces > 1) {
      // With one space there is only one word to place: it is left as it is.
      gap += cw * (maxw - last_space) / (spaces - 1);
    }
    int pos = 0;
    while (pos < brk) {
      char word[30];
      int n = 0;
      // A word of more than 29 characters goes out in several pieces, which join up because no gap
      // is added between them.
      while (pos + n < brk && p[pos + n] != ' ' && n < 29) {
        word[n] = p[pos + n];
        ++n;
      }
      word[n] = '\0';
      outtext(word);
      pos += n;
      if (pos < brk && p[pos] == ' ') {
        ++pos;
        moverel(gap, 0);
      }
    }
    // brk is at least 1 in each case above, so the loop always moves on.
    p += brk;
    moveto(x1, gety() + advance);
  }
  return 1;
}
