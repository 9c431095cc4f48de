// The player: the sequencer's decisions, slice by slice, as one stream of events. The mixing
// engine takes every event first (a slice's length, a voice to start) and makes its bytes from
// them alone; a listener may read the same stream after it (exports, pass counts).
#pragma once

#include <cstdint>

// clang-format off
enum DSQ_EVENT_KIND : uint8_t {
  DSQ_EV_PASS  = 0,  // a pass begins: the run's start, the forced pattern again, the song wrapped
  DSQ_EV_LINE  = 1,  // a song line begins (for a forced pattern: each pass of it)
  DSQ_EV_SLICE = 2,  // a slice begins, `frames` long
  DSQ_EV_VOICE = 3,  // a hit starts a voice
  DSQ_EV_END   = 4,  // the run's last slice ends at `frame` (a song or pattern that does not repeat)
};
// clang-format on

// One decision. Frames count the run's output from its first frame, at 10,000 a second; every
// event of a slice carries the slice's first frame, END the frame after the last.
struct DSQ_EVENT {
  DSQ_EVENT_KIND kind;
  uint64_t frame;
  int32_t pass;        // the run's first pass is 0
  int16_t song_idx;    // the song line; 0 for a forced pattern
  int16_t pattern;     // the pattern playing
  int16_t nslice;      // the slice of the pattern
  int16_t dslice;      // slices in the pattern: 4 times its slices per beat
  uint16_t frames;     // SLICE: frames in the slice
  uint8_t voice;       // VOICE: 0 to 7, the voice chosen (a voice still sounding is cut off)
  uint8_t key;         // VOICE: the hit's key
  uint8_t inst;        // VOICE: the instrument's index in `inst`
  uint8_t hit_volume;  // VOICE: the hit's own volume, 1 to 127
  int16_t volume;      // VOICE: the voice's volume, 0 to 126 (the hit's scaled by the key's)
  int16_t pan;         // VOICE: 0 to 8, the key's place
};

// Reads the stream. Called at interrupt time while the card plays; it may clear `loop` or stop
// the run (dsq_command with DSQ_INACTIVE), which then takes effect as the application's would.
class DSQ_LISTENER {
 public:
  virtual void dsq_event(const DSQ_EVENT& e) = 0;

 protected:
  DSQ_LISTENER() = default;
  DSQ_LISTENER(const DSQ_LISTENER&) = default;
  DSQ_LISTENER& operator=(const DSQ_LISTENER&) = default;
  ~DSQ_LISTENER() = default;
};

// The one listener, or none (null).
void dsq_listen(DSQ_LISTENER* listener);
