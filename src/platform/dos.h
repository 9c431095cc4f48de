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
