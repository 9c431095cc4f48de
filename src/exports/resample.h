// The SoX resampler at its very high quality, from the kit's 10,000 frames a second to any rate:
// one resampler over the whole stream, made once and fed in pieces of a few thousand frames, on
// a thread of its own while the caller goes on mixing (or on the caller's). The output has
// exactly as many frames as the input's time at the new rate, rounded to the nearest, or as
// many as finish_at asks. Samples past full scale after the gain are handed on at full scale,
// and counted.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class Resampler {
 public:
  // Interleaved frames, in order; called on the resampler's thread (on the caller's when the rate
  // is the kit's own, or `threads` is 1), never on two threads at once.
  using Out = std::function<bool(const float* frames, std::size_t n)>;
  // `threads` 1: everything on the caller's thread; any other: the resampler on a thread of its
  // own.
  Resampler(int channels, int rate_hz, Out out, unsigned threads = 0);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // One gain for everything handed on. Set before the first take().
  void set_gain(float gain) { gain_ = gain; }
  // Frames at 10,000 a second; false once the output has failed.
  bool take(const float* in, std::size_t n);
  // The end of the input: the rest of the output, handed on before it returns.
  bool finish();
  // The same, the output made exactly `out_frames` long (cut, or made up with silence).
  bool finish_at(uint64_t out_frames);
  // The end, the output given up: nothing more is handed on once it returns.
  void abandon();
  // After finish(): the largest magnitude after the gain, before any clipping, and how many
  // samples passed full scale.
  float peak() const { return peak_; }
  uint64_t clipped() const { return clipped_; }
  // Output frames for `in_frames` at 10,000 a second.
  static uint64_t frames_at(uint64_t in_frames, int rate_hz);

 private:
  struct Piece {
    std::vector<float> frames;
    bool last = false;
    uint64_t target = UINT64_MAX;  // the last piece: the output's length
  };
  void hand(bool last, uint64_t target = UINT64_MAX);
  bool run(const Piece& piece);  // on the resampler's thread
  bool emit(float* frames, std::size_t n);
  void work();
  bool stopped();

  int channels_;
  int rate_;
  Out out_;
  float gain_ = 1.0f;
  float peak_ = 0.0f;
  uint64_t clipped_ = 0;
  uint64_t total_in_ = 0;
  uint64_t target_ = UINT64_MAX;  // output frames, once the last piece is taken (its thread's)
  uint64_t emitted_ = 0;
  bool ok_ = true;  // the caller's view
  void* soxr_ = nullptr;
  std::vector<float> in_;  // the piece being gathered
  std::vector<float> out_buf_;
  // The resampler's thread and the pieces on their way to it.
  bool threaded_ = false;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable room_;
  std::deque<Piece> queue_;
  std::vector<std::vector<float>> spare_;
  bool busy_ = false;
  bool failed_ = false;  // under the lock
  bool stop_ = false;
};
