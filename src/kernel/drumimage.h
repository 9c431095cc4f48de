// Reading a drum program's byte image (a drum file, or a built-in program in the storage block)
// into the program tables, with the checks that keep a damaged image away from the mixer.
#pragma once

#include <cstdint>

struct GRV_SOURCE {
  // Copies up to n bytes to dst; returns how many arrived.
  uint32_t (*read)(void* ctx, void* dst, uint32_t n);
  void* ctx;
};

// Expects the header already reset. Returns 1 when the whole program was read and is sound;
// otherwise 0 with the header reset again, the patterns read before the fault replaced and the
// reason in dsq_file_errmsg. A faulty pattern or song never reaches the tables.
int read_drum_image(const GRV_SOURCE& src);

void set_file_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
