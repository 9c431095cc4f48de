// The Sound Blaster's DAC: turns the bytes the DSP takes from DMA into stereo frames at the
// output rate. In mono a byte goes to both channels. In stereo the DAC alternates channels byte
// by byte, starting with the left one when stereo is switched on; a frame reaches the output
// when its right byte has been followed by its left one, so a lone byte in the left slot (the
// lead-in after switching) is held, not played as a frame of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

struct AudioFrame {
  uint8_t left = 0x80;
  uint8_t right = 0x80;
};

// Where the card's frames go (the audio FIFO); paced by the consumer: room() is how many frames
// it takes now without running further ahead of the speakers than its lead.
class AudioOut {
 public:
  virtual ~AudioOut() = default;
  static constexpr unsigned RATE_HZ = 10'000;
  virtual std::size_t room() = 0;
  virtual void push(AudioFrame frame) = 0;
  // The card is in a transfer (an empty FIFO then is a gap) or idle.
  virtual void set_playing(bool playing) = 0;
};

class SbDac {
 public:
  static constexpr uint8_t SILENCE = 0x80;

  // Bytes per second taken from DMA (the DSP's time constant gives it) and stereo mode.
  void set_rate(unsigned bytes_per_second) {
    byte_rate_hz_ = bytes_per_second ? bytes_per_second : 1;
  }
  void set_stereo(bool stereo);
  void set_speaker(bool on) { speaker_ = on; }
  bool stereo() const { return stereo_; }
  bool speaker() const { return speaker_; }

  // Plays one byte; returns the number of frames it completed into `out`.
  std::size_t play(uint8_t byte, AudioOut& out);
  // Bytes still to play before `frames` more frames have reached the output (at least 1).
  std::size_t bytes_for_frames(std::size_t frames) const;

 private:
  void emit(AudioOut& out, std::size_t& n);

  unsigned byte_rate_hz_ = AudioOut::RATE_HZ;
  bool stereo_ = false;
  bool speaker_ = false;
  bool next_left_ = true;    // stereo: the slot the next byte fills
  bool have_right_ = false;  // stereo: a right byte waits for its left
  uint8_t left_ = SILENCE;
  uint8_t right_ = SILENCE;
  // Output frames owed per unit (byte in mono, pair in stereo): an accumulator in output-rate
  // steps, so rates other than 10 kHz are held or skipped evenly.
  unsigned phase_ = 0;
};

}  // namespace pc
