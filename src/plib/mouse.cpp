/*
 * Turns calls into requests to the interrupt 33h mouse driver: arguments go into one shared
 * register block, driver() raises the interrupt, and results are read back from the same block
 * before the next call overwrites it. mouse_init or mouse_reset comes first, since the reset tells
 * whether a driver answers and leaves the pointer hidden. Pointer pictures become mask words at
 * compile time, and mouse_pointer copies the chosen pair to memory the driver can reach.
 * mouse_action and mouse_region build on mouse_pos, so the current mode decides the units they
 * work in.
 */
#include "mouse.h"

#include <array>
#include <cstring>

#include "dos.h"
#include "dosmem.h"
#include "pc.h"

// Read only by mouse_pos, to choose between pixels and character cells; setting it sends nothing
// to the driver.
MOUSE_MODE current_mode = MOUSE_GRAPHICS_MODE;

namespace {

constexpr int MOUSE_INT = 0x33;

// The driver's functions, by their number in AX.
enum MOUSE_FUNCTION : uint16_t {
  MF_RESET = 0,
  MF_SHOW = 1,
  MF_HIDE = 2,
  MF_STATUS = 3,  // position and buttons
  MF_MOVE = 4,
  MF_PRESSES = 5,
  MF_RELEASES = 6,
  MF_X_RANGE = 7,
  MF_Y_RANGE = 8,
  MF_GRAPHICS_CURSOR = 9,
  MF_TEXT_CURSOR = 10,
  MF_MOTION = 11,
  MF_LIGHTPEN_ON = 13,
  MF_LIGHTPEN_OFF = 14,
  MF_RATIO = 15,
};

// The driver's parameter block, shared by every call (calls are never nested).
REGS regs;
// A flag holding the last show, hide or reset, not a count of nested hides. It starts at 1 because
// the driver's pointer is off until shown.
int hidden = 1;

// Only AX is loaded here. Other registers keep what the last call left in them, so a caller must
// set each input register first.
void driver(MOUSE_FUNCTION function) {
  regs.x.ax = function;
  int86(MOUSE_INT, &regs, &regs);
}

// Keeps the low 16 bits, so -5 travels as 0xFFFB; as_signed turns that back into -5.
uint16_t word(int v) {
  return static_cast<uint16_t>(v);
}
int as_signed(uint16_t v) {
  return static_cast<int16_t>(v);
}

// A shape from its picture: B black, W white, X the screen inverted, . transparent.
struct Shape {
  std::array<uint16_t, 16> screen{}, cursor{};
};

// The driver ANDs the screen mask into the picture, then XORs the cursor mask. Row "BWB" clears
// bits 15 to 13 of the screen word, giving 0x1FFF, and sets bit 14 of the cursor word, giving
// 0x4000: black, white, black.
constexpr Shape shape(const char* const (&rows)[16]) {
  Shape s;
  for (int r = 0; r < 16; ++r) {
    s.screen[static_cast<std::size_t>(r)] = 0xFFFF;
    // A row may be shorter than 16 characters; the columns after its end keep screen 1 and cursor
    // 0, which is transparent.
    for (int c = 0; c < 16 && rows[r][c]; ++c) {
      const char p = rows[r][c];
      const auto bit = static_cast<uint16_t>(0x8000u >> c);
      if (p == 'B' || p == 'W')
        s.screen[static_cast<std::size_t>(r)] &= static_cast<uint16_t>(~bit);
      if (p == 'W' || p == 'X') s.cursor[static_cast<std::size_t>(r)] |= bit;
    }
  }
  return s;
}

// clang-format off
constexpr const char* const DEFAULT_PICTURE[16] = {
  "BB", "BWB", "BWWB", "BWWWB", "BWWWWB", "BWWWWWB", "BWWWWWWB", "BWWWWWWWB",
  "BWWWWWWWWB", "BWWWWWBBBBB", "BWWBWWB", "BWB.BWWB", "BB..BWWB", "B....BWWB", ".....BWWB",
  "......BB"};
constexpr const char* const UP_PICTURE[16] = {
  ".....B", "....BWB", "...BWWWB", "..BWWWWWB", ".BWWWWWWWB", "BWWWWWWWWWB", "BBBBWWWBBBB",
  "...BWWWB", "...BWWWB", "...BWWWB", "...BWWWB", "...BWWWB", "...BWWWB", "...BBBBB", "", ""};
constexpr const char* const LEFT_PICTURE[16] = {
  "...B", "..BWB", ".BWWBBBBBBBBB", "BWWWWWWWWWWWB", ".BWWBBBBBBBBB", "..BWB", "...B",
  "", "", "", "", "", "", "", "", ""};
constexpr const char* const CHECK_PICTURE[16] = {
  "...........BWWB", "..........BWWB", ".........BWWB", ".BB.....BWWB", "BWWB...BWWB",
  ".BWWB.BWWB", "..BWWBWWB", "...BWWWB", "....BBB", "", "", "", "", "", "", ""};
constexpr const char* const HAND_PICTURE[16] = {
  "....BB", "...BWWB", "...BWWB", "...BWWB", "...BWWBBB", "...BWWBWWBBB", ".BBBWWBWWBWWBB",
  "BWWBWWWWWWWWBWB", "BWWBWWWWWWWWWWB", "BWWWWWWWWWWWWWB", ".BWWWWWWWWWWWWB", "..BWWWWWWWWWWB",
  "...BWWWWWWWWWB", "....BWWWWWWWB", "....BWWWWWWWB", "....BBBBBBBBB"};
constexpr const char* const X_PICTURE[16] = {
  "...X.......X", "....X.....X", ".....X...X", "......X.X", ".......X", "......X.X", ".....X...X",
  "....X.....X", "...X.......X", "", "", "", "", "", "", ""};
constexpr const char* const PLUS_PICTURE[16] = {
  ".......X", ".......X", ".......X", ".......X", "...XXXXXXXXX", ".......X", ".......X",
  ".......X", ".......X", "", "", "", "", "", "", ""};
constexpr const char* const BULLSEYE_PICTURE[16] = {
  ".......X", ".....XXXXX", "...XX..X..XX", "..X....X....X", "..X....X....X", ".X.....X.....X",
  ".X.....X.....X", "XXXXXXXXXXXXXXX", ".X.....X.....X", ".X.....X.....X", "..X....X....X",
  "..X....X....X", "...XX..X..XX", ".....XXXXX", ".......X", ""};
constexpr const char* const HOURGLASS_PICTURE[16] = {
  "BBBBBBBBBBBBBBB", "BWWWWWWWWWWWWWB", ".BWWWWWWWWWWWB", "..BWWWWWWWWWB", "...BWWWWWWWB",
  "....BWWWWWB", ".....BWWWB", "......BWB", ".....BWWWB", "....BWWWWWB", "...BWWWWWWWB",
  "..BWWWWWWWWWB", ".BWWWWWWWWWWWB", "BWWWWWWWWWWWWWB", "BBBBBBBBBBBBBBB", ""};

// The order must follow mousepointertype, because the enum value is the index. The last type, the
// drum stick, has no picture and is filled in from its words.
constexpr Shape SHAPES[TOTAL_POINTER_TYPES - 1] = {
  shape(DEFAULT_PICTURE), shape(UP_PICTURE), shape(LEFT_PICTURE), shape(CHECK_PICTURE),
  shape(HAND_PICTURE), shape(X_PICTURE), shape(PLUS_PICTURE), shape(BULLSEYE_PICTURE),
  shape(HOURGLASS_PICTURE)};

// The drum stick, word for word.
constexpr uint16_t DRUM_STICK[2][16] = {
  {0x9FFF, 0x0FFF, 0x07FF, 0x83FF, 0xC1FF, 0xE0FF, 0xF07F, 0xF83F,
   0xFC1F, 0xFE0F, 0xFF07, 0xFF83, 0xFFC1, 0xFFE0, 0xFFF0, 0xFFF8},
  {0x0000, 0x6000, 0x6000, 0x1800, 0x1C00, 0x0E00, 0x0700, 0x0380,
   0x01C0, 0x00E0, 0x0070, 0x0038, 0x001C, 0x000E, 0x0006, 0x0000}};

// Each shape: screen mask, then cursor mask.
constexpr auto make_cursor_table() {
  std::array<std::array<std::array<uint16_t, 16>, 2>, TOTAL_POINTER_TYPES> t{};
  for (int i = 0; i < TOTAL_POINTER_TYPES - 1; ++i) {
    t[static_cast<std::size_t>(i)][0] = SHAPES[i].screen;
    t[static_cast<std::size_t>(i)][1] = SHAPES[i].cursor;
  }
  for (int k = 0; k < 16; ++k) {
    t[MP_DRUM_STICK][0][static_cast<std::size_t>(k)] = DRUM_STICK[0][k];
    t[MP_DRUM_STICK][1][static_cast<std::size_t>(k)] = DRUM_STICK[1][k];
  }
  return t;
}
constexpr auto cursor = make_cursor_table();

// Hot spots, column here and row in vhot, indexed by mousepointertype like the masks. The left
// arrow has (0, 3), the tip of its picture.
constexpr int8_t hhot[TOTAL_POINTER_TYPES] = {1, 5, 0, 6, 5, 7, 7, 7, 7, 1};
constexpr int8_t vhot[TOTAL_POINTER_TYPES] = {1, 0, 3, 7, 0, 4, 4, 7, 7, -1};
// clang-format on

// The driver reads a shape through a far pointer, so it is handed over from the data segment.
uint16_t* shape_block() {
  // Allocated once, on first use, and kept: 64 bytes for 16 screen words and 16 cursor words. A
  // null result is kept as well, so the allocation is not tried again.
  static uint16_t* block = reinterpret_cast<uint16_t*>(pc_dgroup_alloc(2 * 32));
  return block;
}

}  // namespace

void mouse_init() {
  int exists = 0, buttons = 0;
  mouse_reset(&exists, &buttons);
  current_mode = MOUSE_GRAPHICS_MODE;
}

void mouse_reset(int* exists, int* buttons) {
  // Clears whatever earlier calls left behind, so the reset starts from known registers.
  regs = {};
  driver(MF_RESET);
  *exists = regs.x.ax != 0 ? 1 : 0;
  *buttons = regs.x.bx;
  hidden = 1;
}

void mouse_show() {
  driver(MF_SHOW);
  hidden = 0;
}

void mouse_hide() {
  driver(MF_HIDE);
  hidden = 1;
}

void mouse_pos(int* x, int* y, int* button) {
  driver(MF_STATUS);
  *button = regs.x.bx;
  // The driver counts 8 units to a character cell in text mode, so 632 becomes column 79. In
  // graphics mode the value is taken as signed, since a range may reach below zero.
  if (current_mode == MOUSE_TEXT_MODE) {
    *x = regs.x.cx >> 3;
    *y = regs.x.dx >> 3;
  } else {
    *x = as_signed(regs.x.cx);
    *y = as_signed(regs.x.dx);
  }
}

int mouse_button() {
  driver(MF_STATUS);
  return regs.x.bx;
}

// Takes the driver's own units in either mode; no scaling by cell is done here.
void mouse_move(int x, int y) {
  regs.x.cx = word(x);
  regs.x.dx = word(y);
  driver(MF_MOVE);
}

void mouse_move_rel(int xr, int yr) {
  int x = 0, y = 0, button = 0;
  mouse_pos(&x, &y, &button);
  mouse_move(x + xr, y + yr);
}

namespace {

// Here buttonselect is a button's index (0 left, 1 right), not a bit of the mask that comes back
// in button. The driver clears its count for that button once read, so opcount covers the time
// since the previous query.
void button_info(MOUSE_FUNCTION function, int buttonselect, int* x, int* y, int* button,
                 int* opcount) {
  regs.x.bx = word(buttonselect);
  driver(function);
  *button = regs.x.ax;
  *opcount = regs.x.bx;
  *x = as_signed(regs.x.cx);
  *y = as_signed(regs.x.dx);
}

}  // namespace

void mouse_pressed(int buttonselect, int* x, int* y, int* button, int* opcount) {
  button_info(MF_PRESSES, buttonselect, x, y, button, opcount);
}

void mouse_released(int buttonselect, int* x, int* y, int* button, int* opcount) {
  button_info(MF_RELEASES, buttonselect, x, y, button, opcount);
}

void mouse_buttoncount(int buttonselect, int* opcount) {
  int x = 0, y = 0, button = 0;
  mouse_released(buttonselect, &x, &y, &button, opcount);
  if (*opcount > 0) {
    // A second click within a quarter second counts too.
    delay(250);
    // The first query emptied the count, so this one sees just the releases made during the wait.
    // One release before and one during it give 1, and adding the first makes 2. With no release
    // at the start, the function returns 0 without waiting.
    mouse_released(buttonselect, &x, &y, &button, opcount);
    *opcount += 1;
  }
}

void mouse_range(int xmin, int xmax, int ymin, int ymax) {
  // Limits may come in either order: 639 and 0 are sent as 0 and 639.
  regs.x.cx = word(xmin < xmax ? xmin : xmax);
  regs.x.dx = word(xmin < xmax ? xmax : xmin);
  driver(MF_X_RANGE);
  // CX and DX are loaded afresh because the first call used them for the x limits and int86 wrote
  // its results over them.
  regs.x.cx = word(ymin < ymax ? ymin : ymax);
  regs.x.dx = word(ymin < ymax ? ymax : ymin);
  driver(MF_Y_RANGE);
}

void mouse_graphics_cursor(int hhot_, int vhot_, const uint16_t* masks) {
  SREGS segs{};
  // AX is set by hand because driver() cannot pass ES, which must hold the segment of the masks.
  regs.x.ax = MF_GRAPHICS_CURSOR;
  regs.x.bx = word(hhot_);
  regs.x.cx = word(vhot_);
  regs.x.dx = FP_OFF(masks);
  segs.es = FP_SEG(masks);
  int86x(MOUSE_INT, &regs, &regs, &segs);
}

void mouse_pointer(mousepointertype mp) {
  // An unknown type leaves the present pointer as it is, and so does a missing block below.
  if (mp < 0 || mp >= TOTAL_POINTER_TYPES) return;
  uint16_t* block = shape_block();
  if (!block) return;
  const auto& c = cursor[static_cast<std::size_t>(mp)];
  std::memcpy(block, c[0].data(), 32);
  // The offset counts words: 16 words are the 32 bytes of the screen mask just copied.
  std::memcpy(block + 16, c[1].data(), 32);
  mouse_graphics_cursor(hhot[mp], vhot[mp], block);
}

void mouse_software_cursor(int andmask, int ormask) {
  regs.x.bx = 0;
  regs.x.cx = word(andmask);
  regs.x.dx = word(ormask);
  driver(MF_TEXT_CURSOR);
}

// The AND mask keeps parts of the cell under the pointer and the OR mask supplies new ones.
// Character 0 and color 255 mean keep. For example, (0, 255, 4) gives 0x0FFF and 0x4000: same
// character and foreground on background 4.
void mouse_sw_cursor(int chr, int color, int backcolor) {
  int andmask = 0, ormask = 0;
  if (chr == 0)
    andmask |= 0x00FF;
  else
    ormask |= chr;
  if (color == 255)
    andmask |= 0x0F00;
  else
    ormask |= color * 256;
  if (backcolor == 255)
    andmask |= 0x7000;
  else
    ormask |= backcolor * 4096;
  mouse_software_cursor(andmask, ormask);
}

void mouse_hw_cursor(int startscan, int scan) {
  // BX 1 selects the hardware cursor, so CX and DX are scan lines here rather than masks.
  regs.x.bx = 1;
  regs.x.cx = word(startscan);
  regs.x.dx = word(scan);
  driver(MF_TEXT_CURSOR);
}

// Movement is in the mouse's own steps since the previous call, as the driver zeroes its counters
// when they are read.
void mouse_motion(int* deltax, int* deltay) {
  driver(MF_MOTION);
  *deltax = as_signed(regs.x.cx);
  *deltay = as_signed(regs.x.dx);
}

void lightpen_on() {
  driver(MF_LIGHTPEN_ON);
}
void lightpen_off() {
  driver(MF_LIGHTPEN_OFF);
}

// Both values are mouse steps per 8 pixels, so larger ones slow the pointer.
void mouse_ratio(int xunits, int yunits) {
  regs.x.cx = word(xunits);
  regs.x.dx = word(yunits);
  driver(MF_RATIO);
}

int mouse_action() {
  // One memory serves every caller, so a change reported to one is not reported to the next. The
  // first call compares with (0, 0) and no button.
  static int last_x = 0, last_y = 0, last_button = 0;
  int x = 0, y = 0, button = 0;
  mouse_pos(&x, &y, &button);
  if (x == last_x && y == last_y && button == last_button) return 0;
  last_x = x;
  last_y = y;
  last_button = button;
  return 1;
}

int mouse_hidden() {
  return hidden;
}

void mouse_set_mode(MOUSE_MODE mode) {
  current_mode = mode;
}

namespace {

// Rounds toward minus infinity: a point left of or above a region is outside it.
int floor_div(int a, int b) {
  // Division alone truncates toward zero: -3 / 8 is 0, but the remainder is nonzero and the signs
  // differ, so the result becomes -1.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

int mouse_region(const SCREEN_BLOCK* const* block, REGION_INFO* info) {
  int mx = 0, my = 0, button = 0;
  mouse_pos(&mx, &my, &button);
  info->button = static_cast<int16_t>(button);
  info->region = 0;
  // The first region hit wins, so list order settles overlaps. After a miss, x, y and index still
  // hold the values of the last region measured.
  for (; block[info->region]; ++info->region) {
    const SCREEN_BLOCK& b = *block[info->region];
    // A region without cells cannot be hit.
    if (b.xs <= 0 || b.ys <= 0) continue;
    // With a region at x 100 and cells 10 wide, pointer x 125 gives column 2. In row 1 of a grid 4
    // columns wide, the index is 1 * 4 + 2 = 6.
    const int c = floor_div(mx - b.x, b.xs);
    const int r = floor_div(my - b.y, b.ys);
    info->x = static_cast<int16_t>(c);
    info->y = static_cast<int16_t>(r);
    info->index = static_cast<int16_t>(r * b.xt + c);
    if (c >= 0 && c < b.xt && r >= 0 && r < b.yt) return 1;
  }
  return 0;
}
