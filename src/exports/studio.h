// grvtool render for studio use: the player's events mixed in floating point (no 8-bit rounding,
// no saturation of sums), one gain for the whole render that keeps it below full scale,
// resampled from the kit's 10,000 frames a second with the SoX resampler at its very high
// quality, and written by libsndfile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "export_out.h"
#include "grvtypes.h"
#include "player.h"
#include "render.h"

enum class SampleFormat { U8, S16, S24, F32 };

struct STUDIO_REQUEST {
  int rate_hz = 10000;  // 8,000 to 192,000
  SampleFormat format = SampleFormat::S24;
  // Slices at the exact times of the program's tempo (ExactTempo), not the mixer's whole frames.
  bool exact_tempo = false;
  // One gain, `gain_db` decibels, instead of the render's own; what it takes past full scale is
  // clipped and counted.
  bool fixed_gain = false;
  double gain_db = 0.0;
  // How far the file has come (0 to 1), told as it is written (a page's progress line); none
  // when empty.
  std::function<void(double)> progress;
};
inline constexpr double STUDIO_MIN_GAIN_DB = -120.0;
inline constexpr double STUDIO_MAX_GAIN_DB = 60.0;

inline constexpr int STUDIO_MIN_RATE = 8000;
inline constexpr int STUDIO_MAX_RATE = 192000;
// The gain puts the mix's peak at -1 dBFS (at the kit's rate); a written peak at or above
// -0.1 dBFS (the resampler's overshoot) brings it down to -1 dBFS there too.
inline constexpr double STUDIO_HEADROOM = 0.8913;
inline constexpr double STUDIO_CEILING = 0.9886;

bool parse_sample_format(const std::string& text, SampleFormat& out);
const char* sample_format_name(SampleFormat f);

// The float mix of the player's stream at 10,000 frames a second: a listener that hands each
// slice on as it is complete, frames interleaved left, right (or mono), 1.0 full scale. Voices
// start, cut off and end as the events say; the volumes and places are the mixer's own.
class FloatMix final : public DSQ_LISTENER {
 public:
  using Out = std::function<bool(const float* frames, std::size_t n)>;
  using Line = std::function<void(uint64_t frame)>;  // a song line begins at that frame
  FloatMix(int channels, Out out, Line line = nullptr);
  void dsq_event(const DSQ_EVENT& e) override;
  // After the run's end: every voice still sounding, on to its end.
  bool ring_out();
  bool ok() const { return ok_; }
  uint64_t frames() const { return frames_; }

 private:
  struct Voice {
    const int8_t* sample = nullptr;
    uint32_t len = 0;
    uint32_t pos = 0;
    float left = 0;  // gain per sample value; mono uses `left`
    float right = 0;
  };
  bool mix(uint32_t frames);
  int channels_;
  Out out_;
  Line line_;
  Voice voice_[MAX_TRAKS];
  uint32_t pending_ = 0;
  uint64_t frames_ = 0;
  bool ok_ = true;
  std::vector<float> buf_;
};

struct STUDIO_RESULT {
  uint64_t frames = 0;       // written, at the file's rate
  uint64_t tail_frames = 0;  // of the ring-out, at 10,000 a second
  int channels = 1;
  double gain = 1.0;
  float peak = 0.0f;  // the largest magnitude written, 1.0 full scale
  float peak_before_clipping = 0.0f;
  uint64_t clipped = 0;  // samples past full scale, written at full scale
};

// Renders `req` (the program loaded) as `studio` asks, as a WAV file into `out`; false with
// `error` set. Needs the kernel set up, as render_run does.
bool studio_render(const RENDER_REQUEST& req, const STUDIO_REQUEST& studio, EXPORT_OUT& out,
                   STUDIO_RESULT& result, EXPORT_ERROR& error);
