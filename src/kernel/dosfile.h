// The kernel's saves: drum files and GROVIK.CFG written whole or not at all, through DOS's own
// file services (DOS's paths, current directory and case rule), as the program does on DOS.
// Reading needs nothing of its own: dos_open, dos_read and dos_close.
#pragma once

#include <cstdint>

// The bytes go to a temporary file beside the target (same directory, same name, extension .$$$,
// or .$01 to .$99 and then .$0A to .$ZZ when a file has that name: it is created new, never over
// one, and locked while the save runs), which replaces the target only once every byte is
// written, closed and committed to the disk, keeping the target's permissions; the directory is
// then flushed too, and a save whose directory did not reach the disk is not done. Through a
// host link the file it names is replaced and the link kept. A target DOS may not write
// (read-only, a directory, a device) is refused before anything is written. A failed save
// removes its temporary file and leaves the target as it was. Leftovers of saves that were
// stopped are removed; the user's own files of those names are never touched. One save at a time.
int dosf_begin_save(const char* path);  // a DOS handle, or -1
uint32_t dosf_write(int handle, const void* src, uint32_t n);
int dosf_end_save(int handle, int ok);  // 1 when the target now holds every byte written
// Why the last save failed, in a few words.
const char* dosf_error();

// For tests: writes past `bytes` bytes of a file come up short, as on a full disk; -1 lifts it.
void dosf_limit_writes(long bytes);
