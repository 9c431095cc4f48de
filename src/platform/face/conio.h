// The console input of the C library. Both are interrupt points; a test that finds no key lets
// a millisecond pass, and getch waits so.
#pragma once

int kbhit();
int getch();
