// What a host that sends the drum machine's notes and clock is told of the player's stream, in
// the run's own terms: frames from the run's first, at the card's 10,000 a second. The host
// places each of them where the card's sound of that frame leaves it. Plain values: the host
// never sees the drum program.
#pragma once

#include <cstdint>

namespace pc {

// The player's side is asked, now and then, whether the run it reported has stopped.
class PlayWatch {
 public:
  virtual void poll() = 0;

 protected:
  PlayWatch() = default;
  PlayWatch(const PlayWatch&) = default;
  PlayWatch& operator=(const PlayWatch&) = default;
  ~PlayWatch() = default;
};

// Where in the song a run stands at one of its slices: bars of four beats, the slice in its
// beat, and how many slices a beat has.
struct PlaySlice {
  uint64_t frame = 0;    // the slice's first frame
  uint32_t frames = 0;   // its length
  uint32_t bar = 1;      // from 1
  uint8_t beat = 1;      // 1 to 4
  uint8_t in_beat = 0;   // the slice in its beat, from 0
  uint8_t per_beat = 4;  // slices in a beat: 2, 3 or 4
};

class PlayLink {
 public:
  // A run begins: its frame 0 is the next frame the card sends. `song_position` counts the
  // sixteenth notes of the song before it (MIDI's song position); 0 starts the song or a pattern.
  virtual void run_begins(uint16_t song_position) = 0;
  virtual void slice(const PlaySlice& s) = 0;
  // A note of `length` frames; key and velocity as MIDI gives them (0 to 127).
  virtual void note(uint64_t frame, uint32_t length, uint8_t key, uint8_t velocity) = 0;
  // The run's last slice ends at `frame`.
  virtual void run_ends(uint64_t frame) = 0;
  // The run was stopped, and the card has sent everything of it that it will send.
  virtual void run_stopped() = 0;
  // Asked at the host's pumps.
  virtual void watch(PlayWatch* watch) = 0;
  // Someone takes the notes and clock now (a port connected to the MIDI output).
  virtual bool listened() const = 0;

 protected:
  PlayLink() = default;
  PlayLink(const PlayLink&) = default;
  PlayLink& operator=(const PlayLink&) = default;
  ~PlayLink() = default;
};

}  // namespace pc
