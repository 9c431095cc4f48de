// The built-in storage block: the kit's instruments and the three built-in drum programs,
// made by kitgen at build time and linked into the program image. Writable: set-up turns the
// samples signed in place, once per run.
#pragma once

#include <cstdint>

extern uint8_t datastorage[];
extern const uint32_t datastorage_len;  // bytes of the block, marker and end byte included
