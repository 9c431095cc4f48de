// The studio render against a plain float mix of the same events, made here from the player's
// stream in the test's own process: at the kit's rate sample for sample, resampled within the
// resampler's own rounding, with the last hit ringing out whole; and the threaded resampler
// against one resampler run over the whole stream.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "e2e_run.h"
#include "grvkern.h"
#include "player.h"
#include "render.h"
#include "resample.h"

namespace e2e {
namespace {

// A float mix as plain as it can be: each voice start loads a voice (cutting one off), each
// slice mixes its frames; volumes over 128, pans as shares of 4, 128 is full scale.
class PlainMix final : public DSQ_LISTENER {
 public:
  explicit PlainMix(int channels) : channels_(channels) {}
  void dsq_event(const DSQ_EVENT& e) override {
    if (e.kind == DSQ_EV_SLICE || e.kind == DSQ_EV_END) {
      mix(pending_);
      pending_ = e.kind == DSQ_EV_SLICE ? e.frames : 0;
    } else if (e.kind == DSQ_EV_VOICE) {
      voice_[e.voice] = {inst[e.inst].sample, inst[e.inst].len, 0, e.volume, e.pan};
    }
  }
  void ring_out() {
    for (bool sounding = true; sounding;) {
      sounding = false;
      for (const Voice& v : voice_) sounding = sounding || v.pos < v.len;
      if (sounding) mix(1);
    }
  }
  std::vector<float> out;

 private:
  struct Voice {
    const int8_t* s = nullptr;
    int len = 0, pos = 0, volume = 0, pan = 0;
  };
  void mix(int frames) {
    for (int i = 0; i < frames; ++i) {
      double l = 0, r = 0;
      for (Voice& v : voice_) {
        if (v.pos >= v.len) continue;
        const double d = v.s[v.pos++] * v.volume / (128.0 * 128.0);
        l += channels_ == 2 ? d * (8 - v.pan) / 4 : d;
        r += d * v.pan / 4;
      }
      out.push_back(static_cast<float>(l));
      if (channels_ == 2) out.push_back(static_cast<float>(r));
    }
  }
  int channels_;
  int pending_ = 0;
  Voice voice_[MAX_TRAKS];
};

struct Sound {
  int rate = 0, channels = 0, format = 0;
  std::vector<float> samples;
  std::size_t frames() const { return channels > 0 ? samples.size() / channels : 0; }
};

Sound read_sound(const fs::path& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  Sound s;
  if (f == nullptr) return s;
  s.rate = info.samplerate;
  s.channels = info.channels;
  s.format = info.format;
  s.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  sf_readf_float(f, s.samples.data(), info.frames);
  sf_close(f);
  return s;
}

// One resampler over the whole signal, fed in pieces, as the library is meant to be used.
std::vector<float> resample_whole(const std::vector<float>& in, int channels, double from,
                                  double to) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
  q.passband_end = 0.99;
  q.stopband_begin = 1.0;
  const auto ch = static_cast<std::size_t>(channels);
  const std::size_t frames = in.size() / ch;
  const auto want = static_cast<std::size_t>(std::llround(static_cast<double>(frames) * to / from));
  soxr_error_t error = nullptr;
  soxr_t s = soxr_create(from, to, static_cast<unsigned>(channels), &error, &io, &q, nullptr);
  EXPECT_EQ(error, nullptr);
  std::vector<float> out;
  out.reserve(want * ch);
  std::vector<float> buf(8192 * ch);
  std::size_t at = 0;
  for (;;) {
    const std::size_t n = std::min<std::size_t>(frames - at, 2048);
    std::size_t used = 0;
    std::size_t made = 0;
    soxr_process(s, n > 0 ? in.data() + at * ch : nullptr, n, n > 0 ? &used : nullptr, buf.data(),
                 8192, &made);
    at += used;
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(made * ch));
    if (n == 0 && made == 0) break;
  }
  soxr_delete(s);
  out.resize(want * ch, 0.0f);
  return out;
}

double max_error(const std::vector<float>& a, const std::vector<float>& b, double gain) {
  double e = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    e = std::max(e, std::fabs(static_cast<double>(a[i]) - gain * static_cast<double>(b[i])));
  return e;
}

// The gain that brings `ref` nearest to `got`.
double fitted_gain(const std::vector<float>& got, const std::vector<float>& ref) {
  double gr = 0, rr = 0;
  for (std::size_t i = 0; i < std::min(got.size(), ref.size()); ++i) {
    gr += static_cast<double>(got[i]) * ref[i];
    rr += static_cast<double>(ref[i]) * ref[i];
  }
  return rr > 0 ? gr / rr : 0;
}

double printed_gain(const std::string& output) {
  const std::size_t at = output.find("gain ");
  return at == std::string::npos ? -1 : std::stod(output.substr(at + 5));
}

class Studio : public ::testing::Test {
 protected:
  // The float mix of a built-in program, in this process, from the kernel's own player.
  static std::vector<float> plain_mix(int canned, const RENDER_REQUEST& req) {
    EXPECT_EQ(dsq_setup_offline(), 1);
    EXPECT_EQ(dsq_load_canned(static_cast<int16_t>(canned)), 1);
    dsq_default_cfg();
    PlainMix mix(req.stereo ? 2 : 1);
    RENDER_REQUEST events = req;
    events.tail = false;
    const char* why = nullptr;
    EXPECT_EQ(render_run(events, nullptr, &mix, &why), 1) << why;
    if (req.tail) mix.ring_out();
    return mix.out;
  }

  Sound render(const std::vector<std::string>& options, std::string* output = nullptr) {
    std::vector<std::string> args{"render", "builtin:intro", "out.wav", "--stereo", "--tail"};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome o = grvtool(dir.path(), args);
    EXPECT_EQ(o.status, 0) << o.errors;
    if (output != nullptr) *output = o.output;
    return read_sound(dir / "out.wav");
  }

  RunDir dir;
};

TEST_F(Studio, AtTheKitsRateTheRenderIsThePlainFloatMixTimesOneGain) {
  RENDER_REQUEST req;
  req.stereo = true;
  req.tail = true;
  const std::vector<float> ref = plain_mix(INTRO_GRV, req);
  std::string said;
  const Sound got = render({"--format", "f32"}, &said);
  ASSERT_EQ(got.rate, 10000);
  ASSERT_EQ(got.channels, 2);
  EXPECT_EQ(got.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  ASSERT_EQ(got.samples.size(), ref.size());
  ASSERT_GT(ref.size(), 2u * 360000);  // the song and its ring-out

  const double gain = fitted_gain(got.samples, ref);
  EXPECT_NEAR(gain, printed_gain(said), 1e-4) << said;
  EXPECT_LT(max_error(got.samples, ref, gain), 1e-6);
  // The mix sums beyond the 8-bit range; the gain keeps the file below full scale.
  float peak = 0;
  for (float v : got.samples) peak = std::max(peak, std::fabs(v));
  EXPECT_LT(peak, 1.0f);
  EXPECT_GT(peak, 0.85f);
}

TEST_F(Studio, ResampledItMatchesThePlainFloatMixAt10kHz) {
  RENDER_REQUEST req;
  req.stereo = true;
  req.tail = true;
  const std::vector<float> ref = plain_mix(INTRO_GRV, req);
  std::string said;
  const Sound got = render({"--rate", "48000", "--format", "f32"}, &said);
  ASSERT_EQ(got.rate, 48000);
  EXPECT_EQ(got.frames(), Resampler::frames_at(ref.size() / 2, 48000));
  const double gain = printed_gain(said);

  // Brought back to 10 kHz, the render is the plain mix as the filters' band lets it through
  // (everything below 99% of the kit's 5 kHz), within float rounding; the plain mix itself,
  // with the top of its band, it is within a few hundredths.
  const std::vector<float> back = resample_whole(got.samples, 2, 48000, 10000);
  ASSERT_EQ(back.size(), ref.size());
  const std::vector<float> ref_band =
      resample_whole(resample_whole(ref, 2, 10000, 48000), 2, 48000, 10000);
  double rms = 0;
  double err = 0;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    rms += static_cast<double>(ref[i]) * ref[i];
    err += std::pow(back[i] / gain - ref[i], 2);
  }
  EXPECT_LT(max_error(back, ref_band, gain), 2e-4);
  EXPECT_LT(std::sqrt(err / rms), 0.05);
  // At 48 kHz it is the plain mix run through one resampler, to float rounding: the render's
  // segments leave no seam.
  const std::vector<float> up = resample_whole(ref, 2, 10000, 48000);
  ASSERT_EQ(up.size(), got.samples.size());
  EXPECT_LT(max_error(got.samples, up, gain), 2e-4);
}

// A song whose lines come back, as songs' lines do: at 48 kHz it is still the plain mix run
// through one resampler, the lines that came back handed on from the resampler's memory.
TEST_F(Studio, ASongWhoseLinesComeBackIsStillOneResamplerOverTheWholeMix) {
  const std::vector<uint8_t> grv =
      make_grv("Back", 150,
               {{"REST", 4, {}},
                {"Beat",
                 4,
                 {{0, 35, 127},
                  {2, 42, 63},
                  {4, 38, 95},
                  {6, 42, 63},
                  {8, 35, 127},
                  {10, 42, 63},
                  {12, 38, 95},
                  {14, 46, 63}}},
                {"Fill", 4, {{0, 41, 127}, {4, 43, 127}, {8, 45, 127}, {12, 55, 127}}}},
               {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 2}, {0, 1}, {0, 1}, {0, 1}, {0, 2}, {0, 2},
                {0, 1}, {0, 1}, {0, 1}, {0, 2}, {0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 2}, {0, 1}});
  write_file(dir / "back.grv", grv);
  ASSERT_EQ(dsq_setup_offline(), 1);
  ASSERT_EQ(dsq_load_image(grv.data(), static_cast<uint32_t>(grv.size())), 1);
  dsq_default_cfg();
  PlainMix mix(2);
  RENDER_REQUEST req;
  req.stereo = true;
  const char* why = nullptr;
  ASSERT_EQ(render_run(req, nullptr, &mix, &why), 1) << why;
  mix.ring_out();

  const Outcome o = grvtool(dir.path(), {"render", "back.grv", "out.wav", "--stereo", "--tail",
                                         "--rate", "48000", "--format", "f32"});
  ASSERT_EQ(o.status, 0) << o.errors;
  const Sound got = read_sound(dir / "out.wav");
  const std::vector<float> up = resample_whole(mix.out, 2, 10000, 48000);
  ASSERT_EQ(up.size(), got.samples.size());
  EXPECT_LT(max_error(got.samples, up, printed_gain(o.output)), 2e-4);
}

TEST_F(Studio, TheTailHoldsTheLastHitWhole) {
  // A splash on the last slice, a bass long before it.
  write_file(dir / "splash.grv",
             make_grv("Splash", 100, {{"REST", 4, {}}, {"Crash", 4, {{0, 35, 127}, {15, 55, 127}}}},
                      {{0, 1}}));
  const std::map<int, int> kit = kit_keys(dir.path());
  ASSERT_EQ(kit.count(55), 1u);
  const auto splash_len = static_cast<std::size_t>(kit.at(55));
  const std::vector<uint8_t> recording = read_file(dir / "kit" / "55.wav");
  ASSERT_EQ(recording.size(), 44 + splash_len);
  const std::size_t last_slice = 15 * 1500;

  struct Case {
    std::vector<std::string> options;
    std::size_t frames;
  };
  const Case cases[] = {
      {{"--format", "f32"}, 16 * 1500},
      {{"--format", "f32", "--tail"}, last_slice + splash_len},
      {{"--rate", "48000", "--tail"}, Resampler::frames_at(last_slice + splash_len, 48000)},
      {{"--rate", "44100", "--format", "s16"}, Resampler::frames_at(16 * 1500, 44100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.front() + " " + c.options.back());
    std::vector<std::string> args{"render", "splash.grv", "out.wav"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome o = grvtool(dir.path(), args);
    ASSERT_EQ(o.status, 0) << o.errors;
    const Sound got = read_sound(dir / "out.wav");
    EXPECT_EQ(got.frames(), c.frames);
  }

  // At the kit's rate the ring-out is the splash's recording, every sample of it, at one gain.
  const Outcome o =
      grvtool(dir.path(), {"render", "splash.grv", "out.wav", "--format", "f32", "--tail"});
  const Sound got = read_sound(dir / "out.wav");
  ASSERT_EQ(got.frames(), last_slice + splash_len);
  const double gain = printed_gain(o.output);
  const int volume = 127 * 127 / 128;  // the hit's at the key's default volume
  double worst = 0;
  for (std::size_t i = 0; i < splash_len; ++i) {
    const int s = static_cast<int8_t>(recording[44 + i] ^ 0x80);
    worst = std::max(worst,
                     std::fabs(got.samples[last_slice + i] - gain * s * volume / (128.0 * 128.0)));
  }
  EXPECT_LT(worst, 1e-4);

  // The program's own render rings out the same way, its bytes before the tail unchanged.
  ASSERT_EQ(grvtool(dir.path(), {"render", "splash.grv", "plain.wav"}).status, 0);
  ASSERT_EQ(grvtool(dir.path(), {"render", "splash.grv", "rung.wav", "--tail"}).status, 0);
  Wav plain;
  Wav rung;
  ASSERT_TRUE(read_wav(dir / "plain.wav", plain));
  ASSERT_TRUE(read_wav(dir / "rung.wav", rung));
  EXPECT_EQ(plain.frames(), 16u * 1500);
  ASSERT_EQ(rung.frames(), last_slice + splash_len);
  EXPECT_TRUE(std::equal(plain.data.begin(), plain.data.end(), rung.data.begin()));
}

TEST_F(Studio, EveryFormatAndRateAndWhatIsRefused) {
  struct Case {
    std::vector<std::string> options;
    int rate, format;
  };
  // clang-format off
  const Case cases[] = {
    {{"--format", "u8"},                     10000,  SF_FORMAT_PCM_U8},
    {{"--format", "s16", "--rate", "8000"},  8000,   SF_FORMAT_PCM_16},
    {{"--rate", "192000"},                   192000, SF_FORMAT_PCM_24},
    {{"--rate", "22050", "--format", "f32"}, 22050,  SF_FORMAT_FLOAT},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    std::vector<std::string> args{"render", "builtin:intro", "out.wav"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome o = grvtool(dir.path(), args);
    ASSERT_EQ(o.status, 0) << o.errors;
    EXPECT_NE(o.output.find("gain "), std::string::npos);
    const Sound got = read_sound(dir / "out.wav");
    EXPECT_EQ(got.rate, c.rate);
    EXPECT_EQ(got.format, SF_FORMAT_WAV | c.format);
    EXPECT_EQ(got.channels, 1);
    EXPECT_EQ(got.frames(), Resampler::frames_at(360000, c.rate));
    float peak = 0;
    for (float v : got.samples) peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 1.0f);
    EXPECT_GT(peak, 0.8f);
  }
  struct Refusal {
    std::vector<std::string> options;
    const char* error;
  };
  // clang-format off
  const Refusal refusals[] = {
    {{"--rate", "7999"},    "--rate takes a rate from 8000 to 192000"},
    {{"--rate", "192001"},  "--rate takes a rate from 8000 to 192000"},
    {{"--rate", "48k"},     "--rate takes a rate from 8000 to 192000"},
    {{"--format", "s32"},   "--format takes u8, s16, s24 or f32"},
  };
  // clang-format on
  fs::remove(dir / "out.wav");
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.error);
    std::vector<std::string> args{"render", "builtin:intro", "out.wav"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    const Outcome o = grvtool(dir.path(), args);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.errors.find(r.error), std::string::npos) << o.errors;
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
  }
}

TEST_F(Studio, AtTheExactTempo64BarsOf128LastTwoMinutesAtAnyRate) {
  // One bass drum on every bar's first beat, 64 bars.
  std::vector<SongLine> song(64, {0, 1});
  write_file(dir / "t128.grv",
             make_grv("128", 128, {{"REST", 4, {}}, {"Bar", 4, {{0, 35, 127}}}}, song));
  struct Case {
    std::vector<std::string> options;
    std::size_t frames;
  };
  const Case cases[] = {
      {{"--rate", "44100", "--exact-tempo"}, 5292000},
      {{"--rate", "48000", "--exact-tempo", "--format", "s16"}, 5760000},
      {{"--exact-tempo", "--format", "f32"}, 1200000},
      {{"--exact-tempo"}, 1200000},  // a studio render at the kit's rate
      // The mixer's whole frames: 1171 a slice, 90 ms short of two minutes.
      {{"--rate", "48000"}, Resampler::frames_at(64 * 16 * 1171, 48000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.front() + " " + c.options.back());
    std::vector<std::string> args{"render", "t128.grv", "out.wav"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome o = grvtool(dir.path(), args);
    ASSERT_EQ(o.status, 0) << o.errors;
    EXPECT_EQ(read_sound(dir / "out.wav").frames(), c.frames);
  }
  // Each bar's drum where the tempo puts it: bar b at b x 1.875 s, to the nearest frame.
  ASSERT_EQ(
      grvtool(dir.path(), {"render", "t128.grv", "out.wav", "--exact-tempo", "--format", "f32"})
          .status,
      0);
  const Sound got = read_sound(dir / "out.wav");
  const std::map<int, int> kit = kit_keys(dir.path());
  ASSERT_LT(kit.at(35), 18750);  // the drum is over before the next bar
  for (int bar : {1, 17, 40, 63}) {
    const auto at = static_cast<std::size_t>(bar) * 18750;
    std::size_t first = at - 100;
    while (first < got.samples.size() && got.samples[first] == 0.0f) ++first;
    EXPECT_GE(first, at) << "bar " << bar;
    EXPECT_LE(first, at + 2) << "bar " << bar;
  }
}

TEST_F(Studio, AFixedGainKeepsLoopsLevelsAndClipsAndCountsWhatPassesFullScale) {
  // Two loops bounced one by one at one gain: each is its plain mix times that gain, whatever
  // its own peak (the render's own gain would bring both to -1 dBFS).
  const double gain = std::pow(10.0, -12.0 / 20.0);
  std::vector<float> peaks;
  for (int p : {2, 9}) {
    SCOPED_TRACE(p);
    RENDER_REQUEST req;
    req.pattern = p;
    const std::vector<float> ref = plain_mix(DEFAULT_GRV, req);
    const Outcome o = grvtool(dir.path(), {"render", "builtin:default", "out.wav", "--pattern",
                                           std::to_string(p), "--format", "f32", "--gain", "-12"});
    ASSERT_EQ(o.status, 0) << o.errors;
    EXPECT_NE(o.output.find("gain 0.2512 (-12.00 dB, as given)"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find(", 0 samples clipped"), std::string::npos) << o.output;
    EXPECT_EQ(o.errors, "");
    const Sound got = read_sound(dir / "out.wav");
    ASSERT_EQ(got.samples.size(), ref.size());
    EXPECT_LT(max_error(got.samples, ref, gain), 1e-6);
    float peak = 0;
    for (float v : ref) peak = std::max(peak, std::fabs(v));
    peaks.push_back(peak);
  }
  EXPECT_NE(peaks[0], peaks[1]);

  // Loud enough to pass full scale: those samples at full scale, counted, said on the terminal.
  RENDER_REQUEST req;
  req.pattern = 2;
  const std::vector<float> ref = plain_mix(DEFAULT_GRV, req);
  const double loud = std::pow(10.0, 12.0 / 20.0);
  std::size_t past = 0;
  for (float v : ref) past += std::fabs(v * static_cast<float>(loud)) > 1.0f;
  ASSERT_GT(past, 10u);
  for (const char* format : {"s16", "f32"}) {
    SCOPED_TRACE(format);
    const Outcome o = grvtool(dir.path(), {"render", "builtin:default", "out.wav", "--pattern", "2",
                                           "--format", format, "--gain", "+12"});
    ASSERT_EQ(o.status, 0) << o.errors;
    EXPECT_NE(o.output.find(", " + std::to_string(past) + " samples clipped"), std::string::npos)
        << o.output;
    EXPECT_NE(o.errors.find(std::to_string(past) + " samples past full scale, clipped"),
              std::string::npos)
        << o.errors;
    const Sound got = read_sound(dir / "out.wav");
    ASSERT_EQ(got.samples.size(), ref.size());
    std::size_t at_full = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
      const double want = std::clamp(loud * ref[i], -1.0, 1.0);
      EXPECT_NEAR(got.samples[i], want, 1e-4) << i;
      at_full += std::fabs(got.samples[i]) > 0.9999f;
    }
    EXPECT_GE(at_full, past);
  }
  for (const char* bad : {"loud", "", "1e3", "61", "-121", "3dB"}) {
    const Outcome o = grvtool(dir.path(), {"render", "builtin:intro", "bad.wav", "--gain", bad});
    EXPECT_EQ(o.status, 1) << bad;
    EXPECT_NE(o.errors.find("--gain takes decibels"), std::string::npos) << o.errors;
    EXPECT_FALSE(fs::exists(dir / "bad.wav"));
  }
}

TEST_F(Studio, SoxReadsTheFloatFilesWithoutAWarning) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--format", "f32"},
        std::vector<std::string>{"--format", "f32", "--rate", "44100", "--stereo"}}) {
    SCOPED_TRACE(options.back());
    std::vector<std::string> args{"render", "builtin:intro", "out.wav"};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_EQ(grvtool(dir.path(), args).status, 0);
    const Sound got = read_sound(dir / "out.wav");
    EXPECT_EQ(got.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::string cmd = "cd '" + dir.path().string() +
                            "' && sox --i out.wav >sox-info.txt 2>sox-err.txt && "
                            "sox out.wav -n stat 2>>sox-err.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "sox is a test dependency";
    const std::vector<uint8_t> err = read_file(dir / "sox-err.txt");
    const std::string said(err.begin(), err.end());
    EXPECT_EQ(said.find("WARN"), std::string::npos) << said;
    EXPECT_NE(said.find("Samples read:"), std::string::npos) << said;
    const std::vector<uint8_t> info = read_file(dir / "sox-info.txt");
    EXPECT_NE(std::string(info.begin(), info.end()).find("32-bit Floating Point PCM"),
              std::string::npos);
  }
}

TEST(Resampling, SegmentsOnThreadsEqualOneResamplerOverTheWhole) {
  // A signal with energy everywhere in the band: sums of tones and a deterministic noise. Long
  // inputs cross many segments (their lengths grow from a few thousand frames); short ones end
  // inside the first.
  struct Case {
    int channels, rate;
    std::size_t frames;
  };
  // clang-format off
  const Case cases[] = {
    {1, 48000, 250003}, {2, 44100, 150001}, {1, 44101, 250000}, {2, 8000, 700001},
    {1, 96000, 0},      {2, 11025, 1},      {1, 192000, 777},   {2, 22050, 9999},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.rate) + " Hz, " +
                 std::to_string(c.frames) + " frames");
    const auto ch = static_cast<std::size_t>(c.channels);
    std::vector<float> in(c.frames * ch);
    uint32_t noise = 12345;
    for (std::size_t i = 0; i < in.size(); ++i) {
      noise = noise * 1103515245u + 12345u;
      in[i] = static_cast<float>(0.3 * std::sin(0.001 * static_cast<double>(i * i % 100003)) +
                                 0.2 * ((noise >> 16) / 32768.0 - 1.0));
    }
    std::vector<float> got;
    Resampler r(
        c.channels, c.rate,
        [&](const float* f, std::size_t n) {
          got.insert(got.end(), f, f + n * ch);
          return true;
        },
        3);
    r.set_gain(0.5f);
    // Fed in uneven pieces, as the mix's slices come.
    for (std::size_t at = 0; at < c.frames;) {
      const std::size_t n = std::min<std::size_t>(c.frames - at, 750 + at % 1459);
      ASSERT_TRUE(r.take(in.data() + at * ch, n));
      at += n;
    }
    ASSERT_TRUE(r.finish());
    ASSERT_EQ(got.size(), Resampler::frames_at(c.frames, c.rate) * ch);
    if (c.frames < 100) continue;
    const std::vector<float> whole = resample_whole(in, c.channels, 10000, c.rate);
    ASSERT_EQ(whole.size(), got.size());
    EXPECT_LT(max_error(got, whole, 0.5), 1e-4);
    float peak = 0;
    for (float v : got) peak = std::max(peak, std::fabs(v));
    EXPECT_EQ(r.peak(), peak);
  }
}

// A stream of bars that come back, as a song's do: each bar a burst of noise, some of them a
// number of frames that is not on the period of the two rates. Resampled with room to remember
// and without, the outputs are the same, and bars that came back were handed on from memory.
TEST(Resampling, BarsThatComeBackAreHandedOnFromMemoryAsTheyWereMade) {
  struct Case {
    int channels, rate;
    std::size_t memo;  // bytes
    bool reuses;
  };
  constexpr std::size_t MIB = std::size_t{1} << 20;
  // clang-format off
  const Case cases[] = {
    {1, 48000, 16 * MIB, true}, {2, 44100, 16 * MIB, true},  {1, 11025, 16 * MIB, true},
    {2, 8000, 16 * MIB, true},  {1, 96000, 16 * MIB, true},  {2, 22050, 3 * MIB, true},
    {1, 48000, MIB / 2, true},  {1, 44101, 16 * MIB, false}, {1, 48000, 1000, false},
  };
  // clang-format on
  // Four bars, 12,000 frames (on every period here), 11,997, 20,001 and 6,000, played as a song
  // plays its patterns, each a few times over, with returns; one bar a frame short.
  const std::size_t bar_len[] = {12000, 11997, 20001, 6000};
  const int order[] = {0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 2, 2, 3, 3, 3, 3,
                       3, 3, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 2, 2, 2, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.rate) + " Hz, " +
                 std::to_string(c.memo) + " bytes");
    const auto ch = static_cast<std::size_t>(c.channels);
    std::vector<std::vector<float>> bars;
    uint32_t noise = 777;
    for (std::size_t len : bar_len) {
      std::vector<float> bar(len * ch);
      for (std::size_t i = 0; i < bar.size(); ++i) {
        noise = noise * 1103515245u + 12345u;
        const double decay = std::exp(-static_cast<double>(i % (3000 * ch)) / 900.0);
        bar[i] = static_cast<float>(decay * ((noise >> 16) / 32768.0 - 1.0));
      }
      bars.push_back(bar);
    }
    std::vector<float> in;
    std::vector<uint64_t> starts;
    for (std::size_t k = 0; k < std::size(order); ++k) {
      starts.push_back(in.size() / ch);
      const std::vector<float>& bar = bars[static_cast<std::size_t>(order[k])];
      in.insert(in.end(), bar.begin(), bar.end() - (k == 13 ? static_cast<long>(ch) : 0));
    }
    const std::size_t frames = in.size() / ch;
    const auto run = [&](std::size_t memo, unsigned threads, uint64_t* reused) {
      std::vector<float> got;
      Resampler r(
          c.channels, c.rate,
          [&](const float* f, std::size_t n) {
            got.insert(got.end(), f, f + n * ch);
            return true;
          },
          threads, memo);
      r.set_gain(0.75f);
      for (std::size_t at = 0, bar = 0; at < frames;) {
        // Each bar's start marked before its frames come, as the mix marks a song's lines.
        for (; bar < starts.size() && starts[bar] < at + 4000; ++bar) r.mark_line(starts[bar]);
        const std::size_t n = std::min<std::size_t>(frames - at, 500 + at % 2311);
        EXPECT_TRUE(r.take(in.data() + at * ch, n));
        at += n;
      }
      EXPECT_TRUE(r.finish());
      if (reused != nullptr) *reused = r.reused();
      return got;
    };
    const std::vector<float> plain = run(0, 1, nullptr);
    ASSERT_EQ(plain.size(), Resampler::frames_at(frames, c.rate) * ch);
    uint64_t reused = 0;
    const std::vector<float> kept = run(c.memo, c.channels == 2 ? 3 : 1, &reused);
    ASSERT_EQ(kept.size(), plain.size());
    // The same, but for soxr's own rounding in the last bit of a float at full scale.
    double most = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      most = std::max(most, std::fabs(static_cast<double>(kept[i]) - plain[i]));
    }
    EXPECT_LE(most, std::ldexp(1.0, -23));
    EXPECT_EQ(reused > 0, c.reuses) << reused << " stretches reused";
  }
}

}  // namespace
}  // namespace e2e
