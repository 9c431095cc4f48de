// What the parts of GRVVIDEO share among themselves.
#pragma once

// Points the window's list at the line store; done when graphics start.
void vid_link_window_store();
// Sets up the program window's list for `total` lines: 0 when its image buffer is not to be had.
int vid_window_init(int total);
