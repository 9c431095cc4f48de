// A stand-in for the sound layer as the kernel sees it: one block playing, one queued, refusal
// beyond that. The test ends blocks itself (sbd_block_end), which then runs the kernel's
// callback as the card's interrupt would. Every accepted block is kept byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SBD_BLOCK {
  const uint8_t* at;           // where the kernel's buffer lies
  std::vector<uint8_t> bytes;  // its bytes when handed over
  uint16_t rate;
  uint8_t mixmask;
  bool changed_while_held = false;  // the kernel wrote into it before it had played
};

struct SB_DOUBLE {
  int init_result = 1;
  int stereo = 0;                 // the card's stereo capability
  bool digital = true;            // direct output in use
  std::vector<SBD_BLOCK> blocks;  // every block accepted, in order
  int playing = -1;               // index into blocks, -1 idle
  int queued = -1;
  int refusals = 0;
  std::vector<std::string> calls;  // set-up and shut-down calls in order
  void (*post)() = nullptr;
  // A block started from idle ends a transfer at once (the one-byte stereo lead-in): the
  // callback runs inside sb_digital_direct_output, before it returns.
  bool callback_inside_start = false;
};

extern SB_DOUBLE sbd;

// A fresh card; the registered callback stays.
void sbd_reset();
// The playing block has ended: the queued one starts, then the callback runs.
void sbd_block_end();
// Plays until the card is idle and the kernel stopped; returns the blocks played meanwhile.
int sbd_play_out(int max_blocks = 100000);
