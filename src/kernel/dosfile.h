// The kernel's file access: drum files and GROVIK.CFG, named by DOS paths (backslashes, an
// optional drive C:). The one place where a DOS path becomes a host path, so it can later be
// pointed at the platform's DOS file services.
#pragma once

#include <cstdint>
#include <cstdio>

using DOSFILE = std::FILE;

DOSFILE* dosf_open(const char* path);  // read-only, binary; null when it cannot be opened
uint32_t dosf_read(DOSFILE* f, void* dst, uint32_t n);
uint32_t dosf_write(DOSFILE* f, const void* src, uint32_t n);
void dosf_close(DOSFILE* f);

// Saving a file whole or not at all: the bytes go to a temporary file beside the target (same
// directory, same name, extension .$$$), which replaces the target only once every byte is
// written, flushed and closed. A failed save removes the temporary file and leaves the target
// as it was. One save at a time.
DOSFILE* dosf_begin_save(const char* path);
int dosf_end_save(DOSFILE* f, int ok);  // 1 when the target now holds every byte written

// For tests: writes past `bytes` bytes of a file come up short, as on a full disk; -1 lifts it.
void dosf_limit_writes(long bytes);
