#include "studio.h"

#include <malloc.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "grvkern.h"
#include "resample.h"
#include "sndout.h"
#include "wav8.h"

namespace {

// clang-format off
struct FORMAT_ROW {
  SampleFormat format;
  const char* name;
  int sndfile;
  int bytes;
};
const FORMAT_ROW formats[] = {
  {SampleFormat::U8,  "u8",  SF_FORMAT_PCM_U8, 1},
  {SampleFormat::S16, "s16", SF_FORMAT_PCM_16, 2},
  {SampleFormat::S24, "s24", SF_FORMAT_PCM_24, 3},
  {SampleFormat::F32, "f32", SF_FORMAT_FLOAT,  4},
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
// player timed and the ring-out's in `played` and `tail`. A render longer than `most_frames`
// (at 10,000 a second, before the ring-out) stops after its first pass, with `too_long` set and
// its length in `played`.
bool float_pass(const RENDER_REQUEST& req, int channels, const FloatMix::Out& out, uint64_t& played,
                uint64_t& tail, const char** why, uint64_t most_frames, bool& too_long) {
  FloatMix mix(channels, out);
  LengthWatch watch(req.loops, most_frames, mix);
  RENDER_REQUEST events = req;
  events.tail = false;  // the float mix rings out on its own
  if (!render_run(events, nullptr, &watch, why)) {
    return false;
  }
  if (watch.too_long) {
    played = watch.frames;
    too_long = true;
    return true;
  }
  played = mix.frames();
  if (req.tail && !mix.ring_out()) {
    *why = "the output failed";
    return false;
  }
  tail = mix.frames() - played;
  return mix.ok();
}

// Frames converted to a WAV file's sample format by libsndfile, into memory: the same
// conversion its WAV writer makes, as little-endian raw samples.
bool encode(const float* frames, std::size_t n, int channels, int rate, int subformat,
            std::vector<uint8_t>& bytes) {
  struct Memory {
    std::vector<uint8_t>* bytes;
    sf_count_t pos = 0;
  } memory{&bytes};
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* m) {
    return static_cast<sf_count_t>(static_cast<Memory*>(m)->bytes->size());
  };
  io.seek = [](sf_count_t at, int whence, void* m) {
    auto& mem = *static_cast<Memory*>(m);
    const auto size = static_cast<sf_count_t>(mem.bytes->size());
    mem.pos = (whence == SEEK_CUR ? mem.pos : whence == SEEK_END ? size : 0) + at;
    return mem.pos;
  };
  io.read = [](void*, sf_count_t, void*) -> sf_count_t { return 0; };
  io.write = [](const void* p, sf_count_t len, void* m) {
    auto& mem = *static_cast<Memory*>(m);
    const auto* b = static_cast<const uint8_t*>(p);
    const auto at = static_cast<std::size_t>(mem.pos);
    if (mem.bytes->size() < at + static_cast<std::size_t>(len)) {
      mem.bytes->resize(at + static_cast<std::size_t>(len));
    }
    std::copy(b, b + len, mem.bytes->begin() + static_cast<std::ptrdiff_t>(at));
    mem.pos += len;
    return len;
  };
  io.tell = [](void* m) { return static_cast<Memory*>(m)->pos; };
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_RAW | subformat | SF_ENDIAN_LITTLE;
  SNDFILE* raw = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
  if (raw == nullptr) {
    return false;
  }
  const bool whole =
      sf_writef_float(raw, frames, static_cast<sf_count_t>(n)) == static_cast<sf_count_t>(n);
  return sf_close(raw) == 0 && whole;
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

FloatMix::FloatMix(int channels, Out out)
    : channels_(channels),
      out_(std::move(out)),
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
    case DSQ_EV_END:
      ok_ = ok_ && mix(pending_);
      pending_ = 0;
      break;
    default:
      break;
  }
}

bool FloatMix::mix(uint32_t frames) {
  if (frames == 0) {
    return true;
  }
  frames = std::min<uint32_t>(frames, MAX_SLICE_FRAMES);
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
  // The resampler's threads take and give back large buffers all the time: kept in the heap,
  // they are not handed back to the system and faulted in again for every segment.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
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
  float peak = 0.0f;
  uint64_t played = 0;
  uint64_t tail = 0;
  bool too_long = false;
  const auto find_peak = [&](const float* f, std::size_t n) {
    for (std::size_t i = 0; i < n * static_cast<std::size_t>(channels); ++i) {
      peak = std::max(peak, std::fabs(f[i]));
    }
    return true;
  };
  if (!float_pass(req, channels, find_peak, played, tail, &why, most_frames, too_long)) {
    error.kind = EXPORT_ERROR::Kind::program;
    error.text = why;
    return false;
  }
  if (too_long) {
    const uint64_t out_frames = Resampler::frames_at(played, studio.rate_hz);
    error.kind = EXPORT_ERROR::Kind::too_long;
    error.text = "the render would be " +
                 render_length_text(out_frames, static_cast<double>(rate), out_frames * per_frame) +
                 "; a WAV file holds at most 4 GiB (fewer loops, a lower rate or a smaller format)";
    return false;
  }
  double gain = peak > STUDIO_HEADROOM ? STUDIO_HEADROOM / peak : 1.0;

  uint64_t written = 0;
  float out_peak = 0.0f;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0 && !out.restart()) {
      error.kind = EXPORT_ERROR::Kind::write;
      error.err = errno;
      return false;
    }
    SndOut sink(out);
    SF_VIRTUAL_IO io = SndOut::io();
    SF_INFO info{};
    info.samplerate = studio.rate_hz;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | fmt.sndfile;
    SNDFILE* snd = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (snd == nullptr) {
      error.kind = EXPORT_ERROR::Kind::write;
      error.text = sf_strerror(nullptr);
      return false;
    }
    // The sound may come as bytes already converted (below): no peak chunk to keep.
    sf_command(snd, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    written = 0;
    const auto write = [&](const float* f, std::size_t n) {
      const sf_count_t put = sf_writef_float(snd, f, static_cast<sf_count_t>(n));
      written += put > 0 ? static_cast<uint64_t>(put) : 0;
      return put == static_cast<sf_count_t>(n);
    };
    Resampler resampler(channels, studio.rate_hz, write);
    resampler.set_gain(static_cast<float>(gain));
    if (studio.rate_hz != OUTPUT_RATE) {
      // The conversion to the file's format on the resampler's threads, libsndfile's own.
      resampler.set_encoder(
          [&](const float* f, std::size_t n, std::vector<uint8_t>& bytes) {
            return encode(f, n, channels, studio.rate_hz, fmt.sndfile, bytes);
          },
          [&](const uint8_t* bytes, std::size_t len) {
            const auto put = sf_write_raw(snd, bytes, static_cast<sf_count_t>(len));
            written += put > 0 ? static_cast<uint64_t>(put) / per_frame : 0;
            return put == static_cast<sf_count_t>(len);
          });
    }
    bool again_too_long = false;  // measured already
    const auto whole = static_cast<double>(played + tail);
    uint64_t taken = 0;
    const auto take = [&](const float* f, std::size_t n) {
      taken += n;
      if (studio.progress && whole > 0) {
        studio.progress(std::min(1.0, static_cast<double>(taken) / whole));
      }
      return resampler.take(f, n);
    };
    const bool mixed =
        float_pass(req, channels, take, played, tail, &why, UINT64_MAX, again_too_long);
    // Every segment handed on, or dropped, before the file is closed.
    const bool rendered = mixed ? resampler.finish() : (resampler.abandon(), false);
    out_peak = resampler.peak();
    const bool closed = sf_close(snd) == 0;
    const bool flushed = sink.finish();
    if (!rendered || !closed || !flushed) {
      error.kind = EXPORT_ERROR::Kind::write;
      error.err = sink.error();
      return false;
    }
    if (out_peak >= STUDIO_CEILING && attempt == 0) {
      gain *= STUDIO_HEADROOM / out_peak;
      continue;  // written again from the start
    }
    break;
  }
  result.frames = written;
  result.tail_frames = tail;
  result.channels = channels;
  result.gain = gain;
  result.peak = out_peak;
  return true;
}
