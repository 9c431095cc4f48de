#include "studio.h"

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "exact_tempo.h"
#include "grvkern.h"
#include "resample.h"
#include "sndout.h"
#include "wav8.h"

namespace {

// clang-format off
struct FORMAT_ROW {
  SampleFormat format;
  const char* name;
  int bytes;
};
const FORMAT_ROW formats[] = {
  {SampleFormat::U8,  "u8",  1},
  {SampleFormat::S16, "s16", 2},
  {SampleFormat::S24, "s24", 3},
  {SampleFormat::F32, "f32", 4},
};
// clang-format on

const FORMAT_ROW& row(SampleFormat f) {
  for (const FORMAT_ROW& r : formats) {
    if (r.format == f) {
      return r;
    }
  }
  return formats[0];
}

// Floats in [-1, 1] as libsndfile converts them to integer samples of `bytes` (times
// 2^(bits - 1) - 1, rounded to the nearest, ties to even), stored as the WAV file holds them:
// little-endian, 8-bit ones unsigned around 128. Four at a time where it can; three-byte samples
// are stored a word each, the next over the last one's top byte, so `out` has a byte to spare.
// Floats in [-1, 1] as libsndfile converts them to integer samples of BYTES (times
// 2^(bits - 1) - 1, rounded to the nearest, ties to even), stored as the WAV file holds them:
// little-endian, 8-bit ones unsigned around 128. Four at a time where it can; three-byte samples
// are stored a word each, the next over the last one's top byte, so `out` has a byte to spare.
template <int BYTES>
void to_pcm(const float* f, std::size_t n, uint8_t* out) {
  const auto scale = static_cast<float>((1u << (8 * BYTES - 1)) - 1u);
  const auto put = [out](std::size_t i, int32_t v) {
    if constexpr (BYTES == 1) {
      out[i] = static_cast<uint8_t>(v + 128);
    } else if constexpr (BYTES == 2) {
      out[2 * i] = static_cast<uint8_t>(v);
      out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    } else if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out + 3 * i, &v, 4);
    } else {
      out[3 * i] = static_cast<uint8_t>(v);
      out[3 * i + 1] = static_cast<uint8_t>(v >> 8);
      out[3 * i + 2] = static_cast<uint8_t>(v >> 16);
    }
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 k = _mm_set1_ps(scale);
  for (; i + 4 <= n; i += 4) {
    alignas(16) int32_t v[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(v),
                    _mm_cvtps_epi32(_mm_mul_ps(_mm_loadu_ps(f + i), k)));
    for (std::size_t j = 0; j < 4; ++j) {
      put(i + j, v[j]);
    }
  }
#endif
  for (; i < n; ++i) {
    put(i, static_cast<int32_t>(std::lrint(f[i] * scale)));
  }
}

void to_pcm(const float* f, std::size_t n, int bytes, uint8_t* out) {
  if (bytes == 1) {
    to_pcm<1>(f, n, out);
  } else if (bytes == 2) {
    to_pcm<2>(f, n, out);
  } else {
    to_pcm<3>(f, n, out);
  }
}

// Room for the stretches of sound the resampler remembers (a song's lines that come back): 16 MiB
// up to 48,000 samples a second, 12 MiB up to 96,000 and less above, so that a render stays well
// within 32 MiB whatever its rate.
std::size_t memo_bytes(int rate, int channels) {
  constexpr std::size_t MIB = std::size_t{1} << 20;
  const auto per_second = static_cast<std::size_t>(rate) * static_cast<std::size_t>(channels);
  if (per_second <= 48000) {
    return 16 * MIB;
  }
  return per_second <= 96000 ? 12 * MIB : 12 * MIB / per_second * 96000;
}

// Room for libsndfile's own chunks beside the sound in a WAV file.
constexpr uint64_t SNDFILE_HEADER_ROOM = 4096;

// The length of a render, known when its second pass begins (its passes are alike) or when it
// ends; a render found too long stops there. The events go on to the float mix.
class LengthWatch final : public DSQ_LISTENER {
 public:
  LengthWatch(int loops, uint64_t most_frames, DSQ_LISTENER& next)
      : loops_(loops), most_(most_frames), next_(next) {}
  void dsq_event(const DSQ_EVENT& e) override {
    if (e.kind == DSQ_EV_PASS && e.pass == 1) {
      frames = e.frame * static_cast<uint64_t>(loops_);
      if (frames > most_) {
        too_long = true;
        dsq_command(DSQ_INACTIVE, 0);
        return;
      }
    } else if (e.kind == DSQ_EV_END) {
      frames = e.frame;
    }
    next_.dsq_event(e);
  }
  uint64_t frames = 0;  // of the whole render, before any ring-out
  bool too_long = false;

 private:
  int loops_;
  uint64_t most_;
  DSQ_LISTENER& next_;
};

// The float mix of a whole render handed to `out`, at 10,000 frames a second; the frames the
// player timed and the ring-out's in `played` and `tail`, and (at the exact tempo) where the
// slices end in twelfths of a beat. A render longer than `most_frames` (at 10,000 a second,
// before the ring-out) stops after its first pass, with `too_long` set and its length in
// `played`.
struct PASS_LENGTH {
  uint64_t played = 0;
  uint64_t tail = 0;
  uint64_t twelfths = 0;
  bool too_long = false;
};
// The WAV file of a studio render, its samples packed here. Integer samples are laid out as
// libsndfile lays them out: a plain format chunk of 16 bytes, the data, and a pad byte after
// data of odd length. Float files as their readers expect them: a format chunk of 18 bytes
// (IEEE float, no extra bytes) and a fact chunk with the frame count, which libsndfile's WAV
// writer leaves out; their samples are the floats themselves, little-endian.
class StudioWav {
 public:
  StudioWav(SndOut& sink, int channels, int rate, int bytes, bool is_float, float gain)
      : sink_(sink), channels_(channels), bytes_(bytes), float_(is_float), gain_(gain) {
    header_ = float_ ? FLOAT_HEADER : PCM_HEADER;
    uint8_t h[FLOAT_HEADER] = {'R', 'I', 'F', 'F', 0,   0,   0,   0,
                               'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    const uint8_t fact_id[] = {'f', 'a', 'c', 't'};
    const uint8_t data_id[] = {'d', 'a', 't', 'a'};
    put32(h + 16, float_ ? 18 : 16);
    put16(h + 20, float_ ? 3 : 1);  // IEEE float, or integer samples
    put16(h + 22, static_cast<uint16_t>(channels));
    put32(h + 24, static_cast<uint32_t>(rate));
    put32(h + 28, static_cast<uint32_t>(rate * channels * bytes));
    put16(h + 32, static_cast<uint16_t>(channels * bytes));
    put16(h + 34, static_cast<uint16_t>(8 * bytes));
    if (float_) {
      put16(h + 36, 0);  // no extra bytes
      std::memcpy(h + 38, fact_id, sizeof fact_id);
      put32(h + 42, 4);
      std::memcpy(h + 50, data_id, sizeof data_id);
    } else {
      std::memcpy(h + 36, data_id, sizeof data_id);
    }
    ok_ = put(h, header_);
  }
  // Frames times the gain, clipped at full scale and counted, into the file: a few thousand
  // samples at a time through a buffer that stays in the cache, integer samples packed straight
  // into the writer's block.
  bool write(const float* f, std::size_t n) {
    static_assert(sizeof(float) == 4);
    const std::size_t values = n * static_cast<std::size_t>(channels_);
    const auto b = static_cast<std::size_t>(float_ ? 4 : bytes_);
    constexpr std::size_t PART = 8192;
    floats_.resize(PART);
    for (std::size_t at = 0; ok_ && at < values; at += PART) {
      const std::size_t k = std::min(PART, values - at);
      peak_ = std::max(peak_, scale_frames(f + at, floats_.data(), k, gain_, clipped_));
      if (float_) {
        ok_ = put(floats_.data(), k * b);
        continue;
      }
      uint8_t* room = sink_.append_room(k * b + 1);
      if (room != nullptr) {
        to_pcm(floats_.data(), k, bytes_, room);
        sink_.appended(k * b);
      } else {
        bytes_out_.resize(k * b + 1);
        to_pcm(floats_.data(), k, bytes_, bytes_out_.data());
        ok_ = put(bytes_out_.data(), k * b);
      }
    }
    frames_ += ok_ ? n : 0;
    return ok_;
  }
  // The largest magnitude after the gain, before clipping, and the samples past full scale.
  float peak() const { return peak_; }
  uint64_t clipped() const { return clipped_; }
  // The sizes in the header; false when a write failed.
  bool finish() {
    const uint64_t data =
        frames_ * static_cast<uint64_t>(channels_) * static_cast<uint64_t>(bytes_);
    const uint8_t zero = 0;
    const uint64_t pad = float_ ? 0 : data & 1;
    if (pad != 0) {
      ok_ = ok_ && put(&zero, 1);
    }
    uint8_t riff[4];
    uint8_t fact[4];
    uint8_t size[4];
    put32(riff, static_cast<uint32_t>(header_ - 8 + data + pad));
    put32(fact, static_cast<uint32_t>(frames_));
    put32(size, static_cast<uint32_t>(data));
    if (!float_) {
      return ok_ && at(4, riff) && at(40, size);
    }
    return ok_ && at(4, riff) && at(46, fact) && at(54, size);
  }
  uint64_t frames() const { return frames_; }

 private:
  static constexpr std::size_t FLOAT_HEADER = 58;
  static constexpr std::size_t PCM_HEADER = 44;
  static void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
  static void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
  }
  bool put(const void* p, std::size_t len) {
    const SF_VIRTUAL_IO io = SndOut::io();
    return io.write(p, static_cast<sf_count_t>(len), &sink_) == static_cast<sf_count_t>(len);
  }
  bool at(sf_count_t where, const uint8_t* four) {
    const SF_VIRTUAL_IO io = SndOut::io();
    io.seek(where, SEEK_SET, &sink_);
    return put(four, 4);
  }
  SndOut& sink_;
  int channels_;
  int bytes_;
  bool float_;
  std::size_t header_;
  uint64_t frames_ = 0;
  bool ok_ = true;
  float gain_;
  float peak_ = 0.0f;
  uint64_t clipped_ = 0;
  std::vector<float> floats_;       // float samples after the gain
  std::vector<uint8_t> bytes_out_;  // samples as the file holds them, when not in the block
};

// The largest magnitude of the values; four at a time where it can.
float largest(const float* v, std::size_t n) {
  float most = 0.0f;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 sign = _mm_set1_ps(-0.0f);
  __m128 m = _mm_setzero_ps();
  for (; i + 4 <= n; i += 4) {
    m = _mm_max_ps(m, _mm_andnot_ps(sign, _mm_loadu_ps(v + i)));
  }
  alignas(16) float lane[4];
  _mm_store_ps(lane, m);
  for (const float l : lane) {
    most = most < l ? l : most;
  }
#endif
  for (; i < n; ++i) {
    const float a = v[i] < 0 ? -v[i] : v[i];
    most = most < a ? a : most;
  }
  return most;
}

bool float_pass(const RENDER_REQUEST& req, bool exact_tempo, int channels, const FloatMix::Out& out,
                uint64_t most_frames, PASS_LENGTH& length, const char** why,
                const FloatMix::Line& line = nullptr) {
  FloatMix mix(channels, out, line);
  LengthWatch watch(req.loops, most_frames, mix);
  ExactTempo exact(grvhdr.tempo, watch);
  RENDER_REQUEST events = req;
  events.tail = false;  // the float mix rings out on its own
  if (!render_run(events, nullptr, exact_tempo ? static_cast<DSQ_LISTENER*>(&exact) : &watch,
                  why)) {
    return false;
  }
  if (watch.too_long) {
    length.played = watch.frames;
    length.too_long = true;
    return true;
  }
  length.played = mix.frames();
  length.twelfths = exact.twelfths();
  if (req.tail && !mix.ring_out()) {
    *why = "the output failed";
    return false;
  }
  length.tail = mix.frames() - length.played;
  return mix.ok();
}

}  // namespace

bool parse_sample_format(const std::string& text, SampleFormat& out) {
  for (const FORMAT_ROW& r : formats) {
    if (text == r.name) {
      out = r.format;
      return true;
    }
  }
  return false;
}

const char* sample_format_name(SampleFormat f) {
  return row(f).name;
}

FloatMix::FloatMix(int channels, Out out, Line line)
    : channels_(channels),
      out_(std::move(out)),
      line_(std::move(line)),
      buf_(static_cast<std::size_t>(channels) * MAX_SLICE_FRAMES) {}

void FloatMix::dsq_event(const DSQ_EVENT& e) {
  switch (e.kind) {
    case DSQ_EV_SLICE:
      // The slice before is complete: its voices have all started.
      ok_ = ok_ && mix(pending_);
      pending_ = e.frames;
      break;
    case DSQ_EV_VOICE:
      if (e.voice < MAX_TRAKS && e.inst < inst_ttl) {
        // The mixer's volume scale and pan table, without its 8-bit rounding: a sample of 128
        // at volume 128 is full scale; the pan's shares are pan/4 and (8 - pan)/4.
        Voice& v = voice_[e.voice];
        v.sample = inst[e.inst].sample;
        v.len = inst[e.inst].len;
        v.pos = 0;
        const float g = static_cast<float>(e.volume) / (128.0f * 128.0f);
        if (channels_ == 2) {
          v.left = g * static_cast<float>(8 - e.pan) / 4.0f;
          v.right = g * static_cast<float>(e.pan) / 4.0f;
        } else {
          v.left = v.right = g;
        }
      }
      break;
    case DSQ_EV_LINE:
      if (line_) {
        line_(frames_ + pending_);  // after the slice still to be mixed
      }
      break;
    case DSQ_EV_END:
      ok_ = ok_ && mix(pending_);
      pending_ = 0;
      break;
    default:
      break;
  }
}

bool FloatMix::mix(uint32_t frames) {
  // A slice at the exact tempo may be longer than the mixer's: it is mixed in parts.
  while (frames > MAX_SLICE_FRAMES) {
    if (!mix(MAX_SLICE_FRAMES)) {
      return false;
    }
    frames -= MAX_SLICE_FRAMES;
  }
  if (frames == 0) {
    return true;
  }
  float* out = buf_.data();
  std::fill(out, out + static_cast<std::size_t>(channels_) * frames, 0.0f);
  for (Voice& v : voice_) {
    const uint32_t n = std::min(frames, v.len - v.pos);
    const int8_t* s = v.sample + v.pos;
    if (channels_ == 2) {
      for (uint32_t i = 0; i < n; ++i) {
        out[2 * i] += v.left * static_cast<float>(s[i]);
        out[2 * i + 1] += v.right * static_cast<float>(s[i]);
      }
    } else {
      for (uint32_t i = 0; i < n; ++i) {
        out[i] += v.left * static_cast<float>(s[i]);
      }
    }
    v.pos += n;
  }
  frames_ += frames;
  if (!out_(out, frames)) {
    dsq_command(DSQ_INACTIVE, 0);  // nothing more can be written: the run stops
    return false;
  }
  return true;
}

bool FloatMix::ring_out() {
  ok_ = ok_ && mix(pending_);
  pending_ = 0;
  for (;;) {
    uint32_t left = 0;
    for (const Voice& v : voice_) {
      left = std::max(left, v.len - v.pos);
    }
    if (left == 0 || !ok_) {
      return ok_;
    }
    ok_ = mix(std::min<uint32_t>(left, MAX_SLICE_FRAMES));
  }
}

bool studio_render(const RENDER_REQUEST& req, const STUDIO_REQUEST& studio, EXPORT_OUT& out,
                   STUDIO_RESULT& result, EXPORT_ERROR& error) {
  const char* why = nullptr;
  const int channels = req.stereo || cfg.stereo ? 2 : 1;
  const FORMAT_ROW& fmt = row(studio.format);
  const auto rate = static_cast<uint64_t>(studio.rate_hz);
  const uint64_t per_frame = static_cast<uint64_t>(channels) * static_cast<uint64_t>(fmt.bytes);
  // The most frames at the kit's rate whose output, with the longest ring-out, a WAV file holds.
  const uint64_t most_out = (WAV_MAX_DATA - SNDFILE_HEADER_ROOM) / per_frame;
  const uint64_t most_frames =
      most_out * OUTPUT_RATE / rate - (req.tail ? RENDER_TAIL_MAX_FRAMES : 0) - 1;

  // A first pass measures the render and finds the mix's peak at the kit's rate; the gain it
  // gives leaves room for the resampler's overshoot between samples. Should the written peak
  // still come too near full scale, the file is written once more with the gain from that peak.
  // A fixed gain is the gain, whatever the peak.
  float peak = 0.0f;
  PASS_LENGTH length;
  const auto find_peak = [&](const float* f, std::size_t n) {
    peak = std::max(peak, largest(f, n * static_cast<std::size_t>(channels)));
    return true;
  };
  if (!float_pass(req, studio.exact_tempo, channels, find_peak, most_frames, length, &why)) {
    error.kind = EXPORT_ERROR::Kind::program;
    error.text = why;
    return false;
  }
  if (length.too_long) {
    const uint64_t out_frames = Resampler::frames_at(length.played, studio.rate_hz);
    error.kind = EXPORT_ERROR::Kind::too_long;
    error.text = "the render would be " +
                 render_length_text(out_frames, static_cast<double>(rate), out_frames * per_frame) +
                 "; a WAV file holds at most 4 GiB (fewer loops, a lower rate or a smaller format)";
    return false;
  }
  double gain = 1.0;
  if (studio.fixed_gain) {
    gain = std::pow(10.0, studio.gain_db / 20.0);
  } else if (peak > STUDIO_HEADROOM) {
    gain = STUDIO_HEADROOM / peak;
  }
  // The length at the new rate: the input's time, rounded; at the exact tempo, where the slices
  // end at that rate to the nearest frame, then the ring-out.
  uint64_t out_frames = Resampler::frames_at(length.played + length.tail, studio.rate_hz);
  if (studio.exact_tempo) {
    out_frames = exact_tempo_frame(grvhdr.tempo, length.twelfths, rate) +
                 Resampler::frames_at(length.tail, studio.rate_hz);
  }

  uint64_t written = 0;
  float out_peak = 0.0f;
  uint64_t clipped = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0 && !out.restart()) {
      error.kind = EXPORT_ERROR::Kind::write;
      error.err = errno;
      return false;
    }
    const uint64_t data = out_frames * per_frame;
    const bool f32 = studio.format == SampleFormat::F32;
    const uint64_t file_bytes = (f32 ? 58 : 44) + data + (f32 ? 0 : data & 1);
    out.expect(static_cast<long long>(file_bytes));
    SndOut sink(out);
    written = 0;
    StudioWav wav(sink, channels, studio.rate_hz, fmt.bytes, studio.format == SampleFormat::F32,
                  static_cast<float>(gain));
    const Resampler::Out write = [&](const float* f, std::size_t n) {
      const bool put = wav.write(f, n);
      written = wav.frames();
      return put;
    };
    // On this thread with the mix: handing the pieces to a thread of its own costs more CPU (the
    // mix crossing between cores, the wakes) than the little time it saves.
    Resampler resampler(channels, studio.rate_hz, write, 1, memo_bytes(studio.rate_hz, channels));
    resampler.hand_on_unscaled();  // the file applies the gain as it packs the samples
    const auto whole = static_cast<double>(length.played + length.tail);
    uint64_t taken = 0;
    const auto take = [&](const float* f, std::size_t n) {
      taken += n;
      if (studio.progress && whole > 0) {
        studio.progress(std::min(1.0, static_cast<double>(taken) / whole));
      }
      return resampler.take(f, n);
    };
    PASS_LENGTH again;  // measured already
    const auto line = [&](uint64_t frame) { resampler.mark_line(frame); };
    const bool mixed =
        float_pass(req, studio.exact_tempo, channels, take, UINT64_MAX, again, &why, line);
    // Every frame handed on, or dropped, before the file is closed.
    const bool rendered = mixed ? resampler.finish_at(out_frames) : (resampler.abandon(), false);
    out_peak = wav.peak();
    clipped = wav.clipped();
    const bool closed = wav.finish();
    const bool flushed = sink.finish();
    if (!rendered || !closed || !flushed) {
      error.kind = EXPORT_ERROR::Kind::write;
      error.err = sink.error();
      return false;
    }
    if (!studio.fixed_gain && out_peak >= STUDIO_CEILING && attempt == 0) {
      gain *= STUDIO_HEADROOM / out_peak;
      continue;  // written again from the start
    }
    break;
  }
  result.frames = written;
  result.tail_frames = length.tail;
  result.channels = channels;
  result.gain = gain;
  result.peak = std::min(out_peak, 1.0f);
  result.peak_before_clipping = out_peak;
  result.clipped = clipped;
  return true;
}
