// What the parts of GRVVIDEO share among themselves.
#pragma once

// Points the window's list at the line store; done when graphics start.
void vid_link_window_store();
// Drops every key waiting; bounded, since a closed window always has an Escape waiting.
void vid_flush_keys();
// Sets up the program window's list for `total` lines: 0 when its image buffer is not to be had.
int vid_window_init(int total);
