// The graphics library of the day (BGI) as the program uses it, over the PC's EGA adapter:
// driver EGA in mode EGAHI, two pages of 640 x 350 in 16 colours, the default palette, the
// bit-mapped 8 x 8 font of code page 437 at any size from 1 to 10.
// Coordinates are relative to the viewport; right and bottom edges are inclusive.
#pragma once

// clang-format off
enum graphics_drivers { DETECT = 0, CGA, MCGA, EGA, EGA64, EGAMONO, IBM8514, HERCMONO, ATT400,
                        VGA, PC3270 };
enum graphics_modes { EGALO = 0, EGAHI = 1 };
enum graphics_errors {
  grOk = 0, grNoInitGraph = -1, grNotDetected = -2, grFileNotFound = -3, grInvalidDriver = -4,
  grNoLoadMem = -5, grNoScanMem = -6, grNoFloodMem = -7, grFontNotFound = -8, grNoFontMem = -9,
  grInvalidMode = -10, grError = -11, grIOerror = -12, grInvalidFont = -13,
  grInvalidFontNum = -14, grInvalidVersion = -18
};
enum COLORS { BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHTGRAY, DARKGRAY, LIGHTBLUE,
              LIGHTGREEN, LIGHTCYAN, LIGHTRED, LIGHTMAGENTA, YELLOW, WHITE };
enum fill_patterns { EMPTY_FILL = 0, SOLID_FILL = 1 };
enum putimage_ops { COPY_PUT = 0, XOR_PUT, OR_PUT, AND_PUT, NOT_PUT };
enum font_names { DEFAULT_FONT = 0 };
enum text_directions { HORIZ_DIR = 0, VERT_DIR = 1 };
// clang-format on

struct viewporttype {
  int left, top, right, bottom;
  int clip;
};

// The EGA/VGA driver linked into the program; registering it means no driver file is read.
void EGAVGA_driver();
int registerbgidriver(void (*driver)());

void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver);
int graphresult();  // the last result, then grOk again
const char* grapherrormsg(int errorcode);
void closegraph();
void restorecrtmode();

void setactivepage(int page);
void setvisualpage(int page);

void setbkcolor(int color);
int getbkcolor();
void cleardevice();    // the whole active page to the background; position (0, 0)
void clearviewport();  // the viewport to the background; position (0, 0)
void setviewport(int left, int top, int right, int bottom, int clip);
void getviewsettings(viewporttype* viewport);
int getmaxx();
int getmaxy();
int getmaxcolor();

void setcolor(int color);
int getcolor();
void setfillstyle(int pattern, int color);  // EMPTY_FILL and SOLID_FILL

void putpixel(int x, int y, int color);
unsigned getpixel(int x, int y);
void line(int x1, int y1, int x2, int y2);
void lineto(int x, int y);
void linerel(int dx, int dy);
void rectangle(int left, int top, int right, int bottom);
void drawpoly(int numpoints, const int* polypoints);
// The outline in the current colour, the inside in the fill colour; the polygon is closed.
void fillpoly(int numpoints, const int* polypoints);

void moveto(int x, int y);
void moverel(int dx, int dy);
int getx();
int gety();

void settextstyle(int font, int direction, int charsize);
// Sets only the glyph pixels; outtext moves the current position past the text.
void outtext(const char* textstring);
void outtextxy(int x, int y, const char* textstring);
int textwidth(const char* textstring);
int textheight(const char* textstring);

// Images of a rectangle: a header of width - 1 and height - 1, then the pixels, four planes a row.
unsigned imagesize(int left, int top, int right, int bottom);
void getimage(int left, int top, int right, int bottom, void* bitmap);
void putimage(int left, int top, const void* bitmap, int op);
