// GRVVIDEO: the graphics screen of the drum machine. Pages and drawing primitives, the six
// screen regions and the button widget, the intro, main and farewell screens, the program
// window over the scrolling list, and the message line with its questions and text entry.
#pragma once

#include <cstdint>

#include "guserio.h"
#include "mouse.h"

// A button of a button list; a null text ends the list.
struct VID_BUTTON {
  const char* text;
  int8_t code;
};

// The screen regions, in the order of `blocklist` (the region number).
enum : int {
  PATTERN_REGION = 0,
  CONTROL1_REGION,
  CONTROL2_REGION,
  PROGRAM_REGION,
  TEMPO_REGION,
  YESNO_REGION,
  REGION_TTL
};

extern const SCREEN_BLOCK pattern_region;
extern const SCREEN_BLOCK control1_region;
extern const SCREEN_BLOCK control2_region;
extern const SCREEN_BLOCK program_region;
extern const SCREEN_BLOCK tempo_region;
extern const SCREEN_BLOCK yesno_region;
extern const SCREEN_BLOCK* const blocklist[REGION_TTL + 1];

extern const char title[];
extern const char bulb[];

// The program window's line store, written by the views.
inline constexpr int WINTEXT_LINES = 200;
inline constexpr int WINTEXT_WIDTH = 30;
extern char wintext[WINTEXT_LINES][WINTEXT_WIDTH + 1];

// Pages and primitives.
int vid_init();
void vid_close();
void new_page();
void flip_page();
void vid_clrscr();
void rect(int x, int y, int w, int h, int color);
void border(int x1, int y1, int x2, int y2, int color1, int color2);
void dspback(int x, int y, int w, int h, int bkcolor);
void dspborder(int x1, int y1, int w, int h, int bkcolor);
void hline(int y);
void xytext(int x, int y, const char* str);
void center_text(int y, const char* str);

// Buttons and numbers.
int inner_x(const SCREEN_BLOCK* block, int index);
int inner_y(const SCREEN_BLOCK* block, int index);
void draw_buttons(const SCREEN_BLOCK* block);
void vid_button_text(int regionidx, int index, const char* text);
void vid_button_textlist(int regionidx, const VID_BUTTON* button);
void vid_set_button(const SCREEN_BLOCK* region, int index, int on);
void vid_button_down(const SCREEN_BLOCK* block, int index, int down);
void display_number(int x, int y, int value, int w);
void vid_display_tempo(int tempo);
void vid_display_beat(int beat);

// The full screens.
void vid_intro_screen();
int vid_main_screen();
void vid_bye_screen();
void vid_stereo_display(int state);
void side_titles(int x, int y, const char* p);

// The program window.
void vid_display_new_window(int total_lines, const char* header);
void vid_display_window();
void vid_display_window_header(const char* header);
void vid_display_window_line(int idx);
int vid_display_window_pos(int pos);
void vid_display_window_shrink();
int vid_display_window_offset();
// The window's list record, for the views and the tests to read.
const SCROLL_REGION& vid_window();

// The message line.
void vid_message(const char* msg);
int vid_yesto(const char* msg);
int vid_get_mouse(int regionidx, int def);
int vid_getstr(const char* prompt, char* edit_str, int max, int flags);
