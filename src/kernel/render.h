// Offline rendering: the program in memory played through the kernel's own transport and
// mixing engine into a sink that takes every buffer as it is handed over.
#pragma once

#include <cstdint>
#include <vector>

struct RENDER_REQUEST {
  int pattern = -1;     // 0..39: that pattern, forced; -1: the song from its first line
  int loops = 1;        // passes; the loop flag is on for every pass but the last
  bool stereo = false;  // mix in stereo (also when the settings ask for it)
};

inline constexpr int RENDER_MAX_LOOPS = 1000;

// Slices in one pass of the program in memory: the pattern's, or those of every playable song
// line.
long slices_per_pass(const RENDER_REQUEST& req);

// Appends the bytes handed to the sound layer to `out`: mono bytes, or stereo frames of two
// bytes (the share that grows with the pan first). Needs the kernel set up (dsq_setup_offline)
// and a program loaded. Returns 1, or 0 with the reason in `*err`.
int render_program(const RENDER_REQUEST& req, std::vector<uint8_t>& out, const char** err);
