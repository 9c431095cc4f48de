// PCTIMER: timer channel 0 at a faster rate with a user function on the extra ticks, the BIOS
// clock still fed at its own rate; and the restore that puts timer, vector and DOS clock back.
#pragma once

void pcclk_set_rate(unsigned int hertz);
int pcclk_user_function(void (*func)(int* eoi_done));
void pcclk_eoi(int* eoi_done);
void pcclk_restore();
