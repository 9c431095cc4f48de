/*
 * Plays the part of the Sound Blaster layer by noting in one global record which block plays,
 * which one waits and what was called. Accepted blocks go into a list, and playing and queued are
 * indices into it. Time does not pass by itself: a test ends a block, which moves the waiting one
 * up and runs the registered callback, and that may hand over more. With a sink installed, direct
 * output and the active query go to the sink and leave the record alone.
 */
#include "sb_double.h"

#include <cstring>

#include "pctimer.h"
#include "sblast.h"

SB_DOUBLE sbd;

int sb_option = 0;
int sb_errcode = 0;
SBPARAM sbparam{};
int mixer_available = 0;
int digital_speaker_status = 0;

namespace {
const SB_DIGITAL_SINK* sink = nullptr;

void check_held(int idx) {
  // An index of -1 means that no block was playing, so there is nothing to compare.
  if (idx < 0) return;
  SBD_BLOCK& b = sbd.blocks[static_cast<std::size_t>(idx)];
  if (std::memcmp(b.at, b.bytes.data(), b.bytes.size()) != 0) b.changed_while_held = true;
}
}  // namespace

void sbd_reset() {
  void (*post)() = sbd.post;  // the registration outlives a run
  sbd = SB_DOUBLE{};
  sbd.post = post;
  sink = nullptr;
  sbparam = SBPARAM{};
}

void sbd_block_end() {
  check_held(sbd.playing);
  // The slot is emptied before the callback runs, so that a block the callback hands over finds
  // room; with queued still set it would be refused.
  sbd.playing = sbd.queued;
  sbd.queued = -1;
  if (sbd.post != nullptr) sbd.post();
}

int sbd_play_out(int max_blocks) {
  int n = 0;
  while (sbd.playing >= 0 && n < max_blocks) {
    sbd_block_end();
    ++n;
  }
  return n;
}

int sb_init(int req_use, int opt_use) {
  sbd.calls.push_back("sb_init " + std::to_string(req_use) + " " + std::to_string(opt_use));
  sbparam = SBPARAM{};
  sbparam.stereo_available = sbd.stereo;
  sb_errcode = sbd.init_result ? 100 : 2;
  return sbd.init_result;
}

const char* sb_errmsg() {
  return sb_errcode == 100 ? "Successful Initialization"
                           : "Sound Blaster Card not found or wrong I/O settings.";
}

void sb_close() {
  sbd.calls.push_back("sb_close");
}

int sb_digital_direct_output(uint8_t* sample, uint32_t len, uint16_t rate, uint8_t mask) {
  if (sink != nullptr) return sink->direct_output(sample, len, rate, mask);
  if (!sbd.digital || sbd.queued >= 0) {
    ++sbd.refusals;
    return 0;
  }
  sbd.blocks.push_back(SBD_BLOCK{sample, std::vector<uint8_t>(sample, sample + len), rate, mask});
  const int idx = static_cast<int>(sbd.blocks.size()) - 1;
  if (sbd.playing < 0) {
    sbd.playing = idx;
    // Playing is set by now, so a block handed over inside the callback is queued behind this one.
    if (sbd.callback_inside_start && sbd.post != nullptr) sbd.post();
  } else {
    sbd.queued = idx;
  }
  return 1;
}

int sb_digital_active() {
  if (sink != nullptr) return sink->active();
  return sbd.playing >= 0 ? 1 : 0;
}

void sb_digital_post_trap(void (*func)()) {
  sbd.calls.push_back("sb_digital_post_trap");
  sbd.post = func;
}

void sb_digital_speaker(int sw) {
  sbd.calls.push_back("sb_digital_speaker " + std::to_string(sw));
}

void sb_digital_output_filter(int sw) {
  sbd.calls.push_back("sb_digital_output_filter " + std::to_string(sw));
}

void sb_digital_sink(const SB_DIGITAL_SINK* s) {
  sink = s;
}

void pcclk_restore() {
  sbd.calls.push_back("pcclk_restore");
}
