// Register images for software interrupts, as the C run-time of the day passes them.
#pragma once

#include <cstdint>

struct WORDREGS {
  uint16_t ax, bx, cx, dx, si, di, cflag, flags;
};
struct BYTEREGS {
  uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
union REGS {
  WORDREGS x;
  BYTEREGS h;
};
static_assert(sizeof(BYTEREGS) == 8);

// Segment registers for a call that passes a far pointer (ES:DX and the like).
struct SREGS {
  uint16_t es, cs, ss, ds;
};

// Calls software interrupt `intno` with the registers of `in`; the results land in `out`.
// Returns AX. An interrupt that nothing serves leaves the registers as they were.
int int86(int intno, REGS* in, REGS* out);
// As int86, with the segment registers of `segregs` in and out.
int int86x(int intno, REGS* in, REGS* out, SREGS* segregs);

// The PC speaker through timer channel 2 and port 61h: a tone of `hz` until nosound().
void sound(unsigned hz);
void nosound();

// The DOS date and time (the PC's own clock: setting it never touches the host's).
struct date {
  int da_year;  // 1980 to 2099
  char da_day;  // 1 to 31
  char da_mon;  // 1 to 12
};
struct time {
  unsigned char ti_min;
  unsigned char ti_hour;
  unsigned char ti_hund;
  unsigned char ti_sec;
};
void getdate(struct date* d);
void setdate(struct date* d);  // an impossible date is refused, nothing changes
void gettime(struct time* t);
void settime(struct time* t);  // an impossible time is refused, nothing changes

// A DOS environment variable, or null; DOS has no empty variables. The text stays valid for the
// run. (Named apart from the host's getenv, which the platform itself uses.)
char* dos_getenv(const char* name);
