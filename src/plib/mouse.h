// MOUSE: the pointing device through the resident mouse driver on interrupt 33h, the ten
// graphics pointer shapes, and the hit test of the pointer against a list of screen regions.
#pragma once

#include <cstdint>

enum MOUSE_MODE : int16_t { MOUSE_GRAPHICS_MODE = 0, MOUSE_TEXT_MODE = 1 };

// The driver's button mask.
inline constexpr int MOUSE_LEFT = 1;
inline constexpr int MOUSE_RIGHT = 2;
inline constexpr int MOUSE_MIDDLE = 4;

enum mousepointertype : int16_t {
  MP_DEFAULT = 0,
  MP_UP,
  MP_LEFT,
  MP_CHECK,
  MP_HAND,
  MP_X,
  MP_PLUS,
  MP_BULLSEYE,
  MP_HOURGLASS,
  MP_DRUM_STICK,
  TOTAL_POINTER_TYPES
};

// One screen region: a grid of xt by yt equal cells of xs by ys pixels from (x, y).
struct SCREEN_BLOCK {
  int16_t x, y;
  int16_t xs, ys;
  int16_t xt, yt;
};

// The result of a hit test.
struct REGION_INFO {
  int16_t region;  // position in the list searched; the list's length when nothing was hit
  int16_t x, y;    // column and row of the cell
  int16_t index;   // y * xt + x
  int16_t button;  // button state: MOUSE_LEFT, MOUSE_RIGHT, MOUSE_MIDDLE
};

extern MOUSE_MODE current_mode;

void mouse_init();
void mouse_reset(int* exists, int* buttons);
void mouse_show();
void mouse_hide();
void mouse_pos(int* x, int* y, int* button);
int mouse_button();
void mouse_move(int x, int y);
void mouse_move_rel(int xr, int yr);
void mouse_pressed(int buttonselect, int* x, int* y, int* button, int* opcount);
void mouse_released(int buttonselect, int* x, int* y, int* button, int* opcount);
void mouse_buttoncount(int buttonselect, int* opcount);
void mouse_range(int xmin, int xmax, int ymin, int ymax);
// masks: 16 screen-mask words then 16 cursor-mask words, in conventional memory.
void mouse_graphics_cursor(int hhot, int vhot, const uint16_t* masks);
void mouse_pointer(mousepointertype mp);
void mouse_software_cursor(int andmask, int ormask);
void mouse_sw_cursor(int chr, int color, int backcolor);
void mouse_hw_cursor(int startscan, int scan);
void mouse_motion(int* deltax, int* deltay);
void lightpen_on();
void lightpen_off();
void mouse_ratio(int xunits, int yunits);
int mouse_action();
int mouse_hidden();
void mouse_set_mode(MOUSE_MODE mode);
// block: regions, ended by a null pointer. 1 when the pointer is on one of them.
int mouse_region(const SCREEN_BLOCK* const* block, REGION_INFO* info);
