// The player's stream told to a host that sends notes and clock (the JACK host): each run's
// start and where in the song it starts, its slices with their place in bar and beat, its hits
// as notes (keys and velocities as the MIDI export gives them, a note lasting its slice), its
// end, and its stop by the transport once the card has played out what it held. Installed by a
// command beside whatever listener it has of its own, which hears the stream after it.
#pragma once

#include <cstdint>

#include "play_link.h"
#include "player.h"

class PLAYER_LINK final : public DSQ_LISTENER, public pc::PlayWatch {
 public:
  explicit PLAYER_LINK(pc::PlayLink& link, DSQ_LISTENER* next = nullptr);
  ~PLAYER_LINK();
  PLAYER_LINK(const PLAYER_LINK&) = delete;
  PLAYER_LINK& operator=(const PLAYER_LINK&) = delete;
  void dsq_event(const DSQ_EVENT& e) override;
  // The run stopped (by the transport) and the card has nothing of it left to play.
  void poll() override;

 private:
  static constexpr int MOST_KEYS = 64;  // a pattern's hits, all in one slice at most
  pc::PlayLink& link_;
  DSQ_LISTENER* next_;
  bool running_ = false;
  bool line_seen_ = false;
  uint32_t bar_ = 1;
  uint32_t slice_frames_ = 0;
  uint8_t keys_[MOST_KEYS] = {};  // the keys sounding in this slice
  int nkeys_ = 0;
};
