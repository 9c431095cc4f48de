/*
 * Turns the player's events into calls on the host's link, keeping the bar count and the keys
 * already sounding in the slice. The first pass opens the run, each slice sets the length for the
 * hits that follow it, and an end event closes it. The next listener gets every event afterwards,
 * and poll() covers a run that stops without an end event.
 */
#include "player_link.h"

#include "grvkern.h"
#include "midi_notes.h"
#include "sblast.h"

namespace {

constexpr uint16_t SIXTEENTHS_PER_LINE = 16;  // a pattern is four beats

}  // namespace

PLAYER_LINK::PLAYER_LINK(pc::PlayLink& link, DSQ_LISTENER* next) : link_(link), next_(next) {
  link_.watch(this);
}

PLAYER_LINK::~PLAYER_LINK() {
  link_.watch(nullptr);  // the host may outlive it
}

void PLAYER_LINK::dsq_event(const DSQ_EVENT& e) {
  switch (e.kind) {
    case DSQ_EV_PASS:
      if (e.frame == 0 && e.pass == 0) {
        // Where the run starts: the song's lines before it that play, a bar each.
        uint16_t before = 0;
        if (dsq_state != DSQ_FORCED_PATTERN) {
          for (int16_t i = 0; i < e.song_idx && i < grvhdr.song_ttl && i <= MAX_SONG_LINES; ++i) {
            if (song[i].songcode == 0) ++before;
          }
        }
        running_ = true;
        line_seen_ = false;
        bar_ = 1u + before;
        link_.run_begins(static_cast<uint16_t>(before * SIXTEENTHS_PER_LINE));
      }
      break;
    case DSQ_EV_LINE:
      if (line_seen_) ++bar_;
      line_seen_ = true;
      break;
    case DSQ_EV_SLICE: {
      pc::PlaySlice s;
      const int dslice = e.dslice >= 4 ? e.dslice : 4;
      // At least 4 slices keeps the divisor from being zero. With 12, per_beat is 3 and slice 7 is
      // beat 3, in_beat 1.
      const int per_beat = dslice / 4;
      const int nslice = e.nslice >= 0 && e.nslice < dslice ? e.nslice : 0;
      s.frame = e.frame;
      s.frames = e.frames;
      s.bar = bar_;
      s.beat = static_cast<uint8_t>(1 + nslice / per_beat);
      s.in_beat = static_cast<uint8_t>(nslice % per_beat);
      s.per_beat = static_cast<uint8_t>(per_beat);
      slice_frames_ = e.frames;
      nkeys_ = 0;
      link_.slice(s);
      break;
    }
    case DSQ_EV_VOICE: {
      const uint8_t key = midi_note_key(e.key, MidiKeys::sound);
      const uint8_t velocity = midi_note_velocity(e.hit_volume, MidiVelocity::root);
      if (key > 127 || velocity == 0) break;
      // Two hits of one key in a slice: one note, as in the MIDI file.
      bool sounding = false;
      for (int i = 0; i < nkeys_; ++i) sounding = sounding || keys_[i] == key;
      if (sounding) break;
      if (nkeys_ < MOST_KEYS) keys_[nkeys_++] = key;
      link_.note(e.frame, slice_frames_, key, velocity);
      break;
    }
    case DSQ_EV_END:
      running_ = false;
      link_.run_ends(e.frame);
      break;
  }
  if (next_ != nullptr) next_->dsq_event(e);
}

void PLAYER_LINK::poll() {
  // An inactive player is not enough, since the card may still hold sound. Clearing running_ makes
  // this a single report, and none follows an end event.
  if (running_ && dsq_state == DSQ_INACTIVE && !sb_digital_active()) {
    running_ = false;
    link_.run_stopped();
  }
}
