// The mixing engine's inner step, for the benchmark and the tests: one slice of the running
// program mixed into buffer calcsamp_idx, the ring then moved on by one.
#pragma once

#include <cstdint>

#include "grvtypes.h"
#include "player.h"

void mix_slice();
// After a run has ended on its own: the voices still sounding, mixed on as a slice would mix
// them, at most `max_frames` (and 3500) frames into `dst` (room for two bytes a frame and one);
// returns the frames, 0 once every voice has ended.
uint16_t mix_ringout(uint8_t* dst, uint16_t max_frames);

// Between the player and the mixer, inside the kernel.
void player_begin_run();              // a run starts (dsq_command): its counts from zero
void play_slice(DSQ_ISR_INFO& r);     // one slice's events from position `r`, then r moved on
void mixer_take(const DSQ_EVENT& e);  // the mixer's share of an event, before any listener's
int16_t mixer_voices();               // the voices in use, 1 to 8 whatever `cfg` holds
