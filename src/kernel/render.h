// Offline rendering: the program in memory played through the kernel's own transport, player
// and mixing engine, every buffer handed to a sink as it is handed over, every decision of the
// player to a listener.
#pragma once

#include <cstdint>
#include <vector>

#include "player.h"

struct RENDER_REQUEST {
  int pattern = -1;     // 0..39: that pattern, forced; -1: the song from its first line
  int loops = 1;        // passes; the loop flag is on until the last pass begins
  bool stereo = false;  // mix in stereo (also when the settings ask for it)
  bool tail = false;    // after the last slice, the voices still sounding ring to their ends
};

inline constexpr int RENDER_MAX_LOOPS = 1000;
// The longest ring-out: the longest sound an instrument can hold.
inline constexpr uint32_t RENDER_TAIL_MAX_FRAMES = 65535;

// Takes the bytes handed to the sound layer: mono bytes, or stereo frames of two bytes (the
// share that grows with the pan first). Returning false stops the render as failed.
class RENDER_SINK {
 public:
  virtual bool take(const uint8_t* bytes, uint32_t len) = 0;

 protected:
  RENDER_SINK() = default;
  RENDER_SINK(const RENDER_SINK&) = default;
  RENDER_SINK& operator=(const RENDER_SINK&) = default;
  ~RENDER_SINK() = default;
};

// Plays the request into `sink` and `listener` (either may be null). Needs the kernel set up
// (dsq_setup_offline) and a program loaded. Passes are counted from the player's events. A
// listener that stops the run ends the render there, as a success. Returns 1, or 0 with the
// reason in `*err`.
int render_run(const RENDER_REQUEST& req, RENDER_SINK* sink, DSQ_LISTENER* listener,
               const char** err);

// The same, every byte appended to `out`.
int render_program(const RENDER_REQUEST& req, std::vector<uint8_t>& out, const char** err);

// Frames the render will hand over before any ring-out, measured by playing its first pass
// (the passes of an offline render are alike). 0, with the reason in `*err`, when it cannot be
// played.
uint64_t render_frames(const RENDER_REQUEST& req, const char** err);
