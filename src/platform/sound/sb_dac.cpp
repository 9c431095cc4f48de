/*
 * play() puts each byte into its channel slot, and once a unit is complete emit() pushes the
 * frames the rate accumulator owes. bytes_for_frames() goes the other way, from frames to bytes.
 */
#include "sb_dac.h"

namespace pc {

void SbDac::set_stereo(bool stereo) {
  if (stereo && !stereo_) {
    next_left_ = true;
    have_right_ = false;
  }
  stereo_ = stereo;
}

void SbDac::emit(AudioOut& out, std::size_t& n) {
  // Units per second: bytes in mono, pairs in stereo.
  const unsigned unit_hz = stereo_ ? (byte_rate_hz_ + 1) / 2 : byte_rate_hz_;
  // The remainder carries over: at 5,000 units a second each unit pushes two frames, at 20,000
  // every second unit pushes one.
  phase_ += AudioOut::RATE_HZ;
  while (phase_ >= unit_hz) {
    phase_ -= unit_hz;
    AudioFrame f;
    if (speaker_) {
      f.left = left_;
      f.right = right_;
    }
    out.push(f);
    ++n;
  }
}

std::size_t SbDac::play(uint8_t byte, AudioOut& out) {
  std::size_t n = 0;
  if (!stereo_) {
    left_ = right_ = byte;
    emit(out, n);
    return n;
  }
  if (next_left_) {
    left_ = byte;
    next_left_ = false;
    if (have_right_) {
      have_right_ = false;
      emit(out, n);
    }
  } else {
    right_ = byte;
    next_left_ = true;
    have_right_ = true;
  }
  return n;
}

std::size_t SbDac::bytes_for_frames(std::size_t frames) const {
  const unsigned unit_hz = stereo_ ? (byte_rate_hz_ + 1) / 2 : byte_rate_hz_;
  // Rounds up: 3 frames at 4,000 units a second need 2 units.
  const uint64_t units = (uint64_t{frames} * unit_hz + AudioOut::RATE_HZ - 1) / AudioOut::RATE_HZ;
  const uint64_t bytes = stereo_ ? units * 2 : units;
  return bytes ? static_cast<std::size_t>(bytes) : 1;
}

}  // namespace pc
