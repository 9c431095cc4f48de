// The SoX resampler at its very high quality, from the kit's 10,000 frames a second to any rate,
// on several threads: the stream is cut into segments, each resampled on its own with enough of
// the signal before and after it that the cut leaves no trace (more than the filter's reach),
// and a writer thread hands the segments' outputs on in order while the next ones are made. The
// output equals one resampler run over the whole stream, to float rounding, and has exactly as
// many frames as the input's time at the new rate, rounded to the nearest.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Resampler {
 public:
  // Interleaved frames, in order; called on the writer thread (on the caller's when the rate is
  // the kit's own), never on two threads at once.
  using Out = std::function<bool(const float* frames, std::size_t n)>;
  // `threads` 0: as many as the machine has, at most 8.
  Resampler(int channels, int rate_hz, Out out, unsigned threads = 0);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // One gain for everything handed on (applied on the workers' threads).
  void set_gain(float gain) { gain_ = gain; }
  // Bytes instead of frames: `encode` turns each segment's frames into bytes on the workers'
  // threads (several at once), `write` takes the bytes in order on the writer thread. Set
  // before the first take().
  using Encode =
      std::function<bool(const float* frames, std::size_t n, std::vector<uint8_t>& bytes)>;
  using Write = std::function<bool(const uint8_t* bytes, std::size_t len)>;
  void set_encoder(Encode encode, Write write) {
    encode_ = std::move(encode);
    write_ = std::move(write);
  }
  // Frames at 10,000 a second; false once the output has failed.
  bool take(const float* in, std::size_t n);
  // The end of the input: the rest of the output, handed on before it returns.
  bool finish();
  // The end, the output given up: nothing more is handed on once it returns.
  void abandon();
  // The largest magnitude handed on; after finish().
  float peak() const { return peak_; }
  // Output frames for `in_frames` at 10,000 a second.
  static uint64_t frames_at(uint64_t in_frames, int rate_hz);

 private:
  struct Job;
  class Pool;
  void submit(uint64_t end, bool final);
  uint64_t segment_for(uint64_t out_frames) const;  // input frames, whole output frames
  int channels_;
  int rate_;
  Out out_;
  Encode encode_;
  Write write_;
  bool ok_ = true;
  float gain_ = 1.0f;
  float peak_ = 0.0f;
  uint64_t align_ = 1;    // input frames whose output is a whole number of frames
  uint64_t context_ = 0;  // input frames before and after a segment
  uint64_t segment_ = 0;  // input frames of the next segment
  std::unique_ptr<Pool> pool_;
  std::vector<float> in_;  // input from absolute frame base_ on
  std::vector<float> scratch_;
  std::vector<uint8_t> bytes_;
  uint64_t base_ = 0;
  uint64_t next_ = 0;  // the first input frame not yet in a segment
  uint64_t total_in_ = 0;
};
