// The SoX resampler at its very high quality, from the kit's 10,000 frames a second to any rate:
// one resampler over the whole stream, made once and fed in pieces of a few thousand frames, on
// a thread of its own while the caller goes on mixing (or on the caller's). The output has
// exactly as many frames as the input's time at the new rate, rounded to the nearest, or as
// many as finish_at asks. Samples past full scale after the gain are handed on at full scale,
// and counted.
//
// A drum program repeats itself: the same bars come back with the same hits. Given room for it,
// the resampler remembers what it made of a stretch of the stream and hands the same output on
// when exactly the same stretch, with the input around it that the filter reaches, comes back at
// the same phase of the two rates, instead of resampling it again. The stretches are cut where
// the song's lines begin, so a line that comes back is cut as it was the first time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// `n` values times `gain` into `to` (which may be `v`), those past full scale at full scale, as
// the file's integer formats take it (the float below 1.0 at the top); returns the largest
// magnitude after the gain, before clipping, and adds the values past full scale to `clipped`.
float scale_frames(const float* v, float* to, std::size_t n, float gain, uint64_t& clipped);

class Resampler {
 public:
  // Interleaved frames, in order; called on the resampler's thread (on the caller's when the rate
  // is the kit's own, or `threads` is 1), never on two threads at once.
  using Out = std::function<bool(const float* frames, std::size_t n)>;
  // `threads` 1: everything on the caller's thread; any other: the resampler on a thread of its
  // own.
  // `memo_bytes`: room for the stretches remembered; 0 remembers nothing.
  Resampler(int channels, int rate_hz, Out out, unsigned threads = 0, std::size_t memo_bytes = 0);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // One gain for everything handed on. Set before the first take().
  void set_gain(float gain) { gain_ = gain; }
  // The frames handed on as they come, before any gain: the output applies it (scale_frames).
  void hand_on_unscaled() { unscaled_ = true; }
  // Frames at 10,000 a second; false once the output has failed.
  bool take(const float* in, std::size_t n);
  // A line of the song begins at the stream's frame `frame`, not yet taken: where the stretches
  // remembered are best cut, as lines come back whole.
  void mark_line(uint64_t frame);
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
  // Stretches handed on from memory, and how many were resampled.
  uint64_t reused() const { return reused_; }
  uint64_t resampled() const { return resampled_; }
  // Output frames for `in_frames` at 10,000 a second.
  static uint64_t frames_at(uint64_t in_frames, int rate_hz);

 private:
  struct Piece {
    std::vector<float> frames;
    std::vector<uint64_t> lines;  // frames where lines of the song begin
    bool last = false;
    uint64_t target = UINT64_MAX;  // the last piece: the output's length
  };
  void hand(bool last, uint64_t target = UINT64_MAX);
  struct Memory;
  bool run(const Piece& piece);  // on the resampler's thread
  bool emit(float* frames, std::size_t n, const float* from = nullptr);
  // The stream cut into stretches, each resampled or handed on from memory; at the end, the rest.
  bool advance(bool last);
  bool find_end(bool last, uint64_t& end);
  bool resample_block(uint64_t begin, uint64_t end, bool last, bool keep, std::size_t hash = 0);
  bool feed(uint64_t to, uint64_t accept_end);
  bool collect(std::size_t made, uint64_t accept_end);
  bool release(uint64_t upto);
  bool deliver(float* at, std::size_t n);
  uint64_t out_at(uint64_t in_frame) const;
  void work();
  bool stopped();

  int channels_;
  int rate_;
  Out out_;
  float gain_ = 1.0f;
  bool unscaled_ = false;
  float peak_ = 0.0f;
  uint64_t clipped_ = 0;
  uint64_t total_in_ = 0;
  uint64_t target_ = UINT64_MAX;  // output frames, once the last piece is taken (its thread's)
  uint64_t emitted_ = 0;
  bool ok_ = true;  // the caller's view
  void* soxr_ = nullptr;
  std::vector<float> in_;  // the piece being gathered
  std::vector<float> out_buf_;
  // The stream at the kit's rate from frame `pend_at_` on, as far as it has come (`have_`); the
  // stretch being cut begins at `block_`, its end looked for from `scan_` with the hash `gear_`.
  std::vector<float> pend_;
  uint64_t pend_at_ = 0;
  uint64_t have_ = 0;
  uint64_t block_ = 0;
  std::deque<uint64_t> lines_;
  uint64_t phase_ = 1;  // input frames of one period of the two rates
  uint64_t reach_ = 0;  // the filter's reach, on the period
  // What soxr has been fed: `fed_` frames, the stream's own from `contig_` on without a gap up to
  // `fed_ + shift_`; its outputs are the stream's from `made_ + shift_out_`. `next_out_`: the
  // output frames of the stream handed on so far.
  uint64_t fed_ = 0;
  int64_t shift_ = 0;
  uint64_t made_ = 0;
  int64_t shift_out_ = 0;
  uint64_t contig_ = 0;
  uint64_t next_out_ = 0;
  std::vector<float> scratch_;
  std::vector<float> held_;  // soxr's outputs from next_out_ on, while the stretch is looked up
  std::unique_ptr<Memory> memory_;
  std::vector<uint64_t> marks_;  // lines marked, on their way with the next piece
  uint64_t reused_ = 0;
  uint64_t resampled_ = 0;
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
