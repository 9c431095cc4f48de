// grvtool play --jack on a JACK server of the test's own, heard by a client connected to
// grovik's ports: the audio against the studio render at the server's rate, every note and
// clock against the slices the drum file gives, the transport's bar, beat and tick against
// the same slices.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "e2e_run.h"
#include "jack_feed.h"
#include "jack_server.h"
#include "midi_notes.h"
#include "resample.h"

namespace e2e {
namespace {

constexpr double RATIO = JackServer::RATE / 10000.0;
constexpr int CLOCKS_PER_BEAT = 24;
constexpr double FRAMES_EXACT = 2;  // a MIDI event's frame: to the resampler's rounding
constexpr double MS = JackServer::RATE / 1000.0;

// Two patterns at a tempo that leaves the slices uneven: four slices a beat, then three, the
// second with a key the kit lacks.
constexpr int TEMPO = 137;
const Pattern FOUR{"Four",
                   4,
                   {{0, 35, 127},
                    {2, 42, 90},
                    {4, 38, 110},
                    {6, 42, 60},
                    {8, 35, 127},
                    {10, 42, 90},
                    {12, 38, 120},
                    {14, 46, 100},
                    {15, 42, 127}}};
const Pattern TRIP{"Trip",
                   3,
                   {{0, 35, 127},
                    {1, 42, 70},
                    {3, 38, 100},
                    {6, 55, 127},
                    {6, 35, 127},
                    {9, 38, 127},
                    {11, 46, 20}}};

struct Expected {
  struct Note {
    double frame;  // stream frames from the run's start
    uint8_t key, velocity;
  };
  std::vector<Note> notes;
  std::vector<double> slice_starts;  // and the run's end last
  std::vector<double> clocks;
  struct Slice {
    double start, len;
    int bar, beat, in_beat, per_beat;
  };
  std::vector<Slice> slices;
};

// What the program plays of `lines`, from the file's own values: slices as the mixer times
// them (a minute over the tempo and the slices a beat, truncated), at the server's rate.
Expected expected(const std::vector<Pattern>& lines, const std::map<int, int>& kit) {
  Expected x;
  double at = 0;
  int bar = 1;
  for (const Pattern& p : lines) {
    const int per_beat = p.slices_per_beat;
    const int frames = 600000 / (per_beat * TEMPO);
    for (int s = 0; s < 4 * per_beat; ++s) {
      const double start = at * RATIO, len = frames * RATIO;
      x.slices.push_back({start, len, bar, 1 + s / per_beat, s % per_beat, per_beat});
      x.slice_starts.push_back(start);
      const int clocks = CLOCKS_PER_BEAT / per_beat;  // 2, 3 and 4 divide 24
      for (int c = 0; c < clocks; ++c) {
        x.clocks.push_back(start + len * c / static_cast<double>(clocks));
      }
      std::vector<int> keys;
      for (const Hit& h : p.hits) {
        if (h.slice != s || !kit.contains(h.key)) continue;
        const uint8_t key = midi_note_key(h.key, MidiKeys::sound);
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        keys.push_back(key);
        x.notes.push_back({start, key, midi_note_velocity(h.volume, MidiVelocity::root)});
      }
      at += frames;
    }
    ++bar;
  }
  x.slice_starts.push_back(at * RATIO);
  return x;
}

struct Studio {
  int rate = 0, channels = 0;
  std::vector<float> left;
};

Studio read_left(const fs::path& path) {
  SF_INFO info{};
  Studio s;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return s;
  s.rate = info.samplerate;
  s.channels = info.channels;
  std::vector<float> all(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(f, all.data(), info.frames);
  sf_close(f);
  for (std::size_t i = 0; i < all.size(); i += static_cast<std::size_t>(info.channels)) {
    s.left.push_back(all[i]);
  }
  return s;
}

class JackPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!server.start(why)) GTEST_SKIP() << "no JACK server can run here: " << why;
    write_file(dir / "song.grv",
               make_grv("Jack", TEMPO, {{"REST", 4, {}}, FOUR, TRIP}, {{0, 1}, {0, 2}}));
  }

  // Plays the song with the recorder listening; true when both ran.
  bool play(std::map<std::string, std::string> env = {}) {
    std::string why;
    if (!rec.open(server.name(), why)) {
      ADD_FAILURE() << why;
      return false;
    }
    env["JACK_DEFAULT_SERVER"] = server.name();
    env["SDL_VIDEODRIVER"] = "dummy";
    env["SDL_AUDIODRIVER"] = "dummy";
    outcome = grvtool(dir.path(), {"play", "song.grv", "--jack"}, env, 60);
    rec.close();
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    return outcome.status == 0;
  }

  // The frame of the one MIDI Start, -1 without one.
  double start_frame() const {
    double s = -1;
    int starts = 0;
    for (const MidiAt& m : rec.midi) {
      if (m.bytes.size() == 1 && m.bytes[0] == 0xFA) {
        s = static_cast<double>(m.frame);
        ++starts;
      }
    }
    EXPECT_EQ(starts, 1) << rec.grovik_ports.size() << " ports " << rec.left.size() << " frames "
                         << rec.midi.size() << " MIDI events, the first "
                         << (rec.midi.empty() || rec.midi[0].bytes.empty() ? -1
                                                                           : rec.midi[0].bytes[0]);
    return s;
  }

  JackServer server;
  JackRecorder rec;
  RunDir dir;
  Outcome outcome;
};

TEST_F(JackPlay, NotesAndClockLeaveAtTheFramesOfTheirSlices) {
  if (!play()) return;
  for (const char* port : {"grovik:left", "grovik:right", "grovik:midi_out"}) {
    EXPECT_NE(std::find(rec.grovik_ports.begin(), rec.grovik_ports.end(), port),
              rec.grovik_ports.end())
        << port;
  }
  const Expected x = expected({FOUR, TRIP}, kit_keys(dir.path()));
  const double start = start_frame();
  ASSERT_GE(start, 0);

  std::vector<MidiAt> on, off, clocks, stops, others;
  for (const MidiAt& m : rec.midi) {
    const uint8_t status = m.bytes.empty() ? 0 : m.bytes[0];
    if (status == 0x99 && m.bytes.size() == 3 && m.bytes[2] > 0) {
      on.push_back(m);
    } else if (status == 0x89 && m.bytes.size() == 3) {
      off.push_back(m);
    } else if (status == 0xF8) {
      clocks.push_back(m);
    } else if (status == 0xFC) {
      stops.push_back(m);
    } else if (status != 0xFA) {
      others.push_back(m);
    }
  }
  EXPECT_TRUE(others.empty()) << "an event that is neither note, clock, start nor stop";

  // Every hit that sounds, once, with the export's key and velocity, at its slice's frame.
  ASSERT_EQ(on.size(), x.notes.size());
  for (std::size_t i = 0; i < on.size(); ++i) {
    EXPECT_EQ(on[i].bytes[1], x.notes[i].key) << "note " << i;
    EXPECT_EQ(on[i].bytes[2], x.notes[i].velocity) << "note " << i;
    EXPECT_NEAR(static_cast<double>(on[i].frame) - start, x.notes[i].frame, FRAMES_EXACT)
        << "note " << i;
    // On the slice grid to within a millisecond.
    double nearest = 1e18;
    for (double s : x.slice_starts) {
      nearest = std::min(nearest, std::fabs(static_cast<double>(on[i].frame) - start - s));
    }
    EXPECT_LE(nearest, MS);
  }
  // Each note ends with its slice: its off at the next slice's first frame.
  ASSERT_EQ(off.size(), on.size());
  for (std::size_t i = 0; i < off.size(); ++i) {
    const double rel = static_cast<double>(off[i].frame) - start;
    const auto next = std::upper_bound(x.slice_starts.begin(), x.slice_starts.end(),
                                       static_cast<double>(on[i].frame) - start + FRAMES_EXACT);
    bool found = false;
    for (const MidiAt& o : off) {
      found = found || (o.bytes[1] == on[i].bytes[1] &&
                        std::fabs(static_cast<double>(o.frame) - start - *next) <= FRAMES_EXACT);
    }
    EXPECT_TRUE(found) << "the note-off of note " << i;
    EXPECT_GE(rel, 0);
  }

  // 24 clocks a beat of the tempo the slices give, the first with the Start, none after Stop.
  ASSERT_EQ(clocks.size(), x.clocks.size());
  for (std::size_t i = 0; i < clocks.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(clocks[i].frame) - start, x.clocks[i], FRAMES_EXACT)
        << "clock " << i;
  }
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_NEAR(static_cast<double>(stops[0].frame) - start, x.slice_starts.back(), FRAMES_EXACT);
}

// How far `got` from `from` is off `want` at `lag`: the error's energy over the signal's, after
// the one gain that fits best (1 when `fixed`).
double misfit(const std::vector<float>& want, const std::vector<float>& got, std::size_t from,
              std::ptrdiff_t lag, bool fixed, double& gain) {
  const auto at = [&](std::size_t i) {
    return got[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(from + i) + lag)];
  };
  double xy = 0, yy = 0, xx = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    xy += want[i] * at(i);
    yy += at(i) * at(i);
    xx += want[i] * want[i];
  }
  gain = fixed ? 1.0 : yy > 0 ? xy / yy : 0;
  double err = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    err += (want[i] - gain * at(i)) * (want[i] - gain * at(i));
  }
  return xx > 0 ? std::sqrt(err / xx) : 1.0;
}

// The lag in [-24, 24] frames that fits best, and its misfit.
std::ptrdiff_t best_lag(const std::vector<float>& want, const std::vector<float>& got,
                        std::size_t from, bool fixed, double& best) {
  best = 2;
  std::ptrdiff_t lag = 0;
  for (std::ptrdiff_t l = -24; l <= 24; ++l) {
    double gain = 0;
    const double e = misfit(want, got, from, l, fixed, gain);
    if (e < best) {
      best = e;
      lag = l;
    }
  }
  return lag;
}

TEST_F(JackPlay, TheAudioIsTheRenderAtTheServersRateFromTheStartsFrame) {
  if (!play()) return;
  const double start = start_frame();
  ASSERT_GE(start, 0);
  const auto s0 = static_cast<std::size_t>(start - static_cast<double>(rec.first_frame()));

  // What the card plays (the faithful render), resampled to the server's rate by the studio
  // render's own resampler: the same but for the two resamplers' differences.
  const Outcome faithful = grvtool(dir.path(), {"render", "song.grv", "card.wav"});
  ASSERT_EQ(faithful.status, 0) << faithful.errors;
  Wav card;
  ASSERT_TRUE(read_wav(dir / "card.wav", card));
  std::vector<float> card_10k;
  for (const Frame& f : speaker_frames(card)) card_10k.push_back((f.left - 128) / 128.0f);
  std::vector<float> card_48k;
  Resampler r(1, static_cast<int>(JackServer::RATE), [&](const float* f, std::size_t n) {
    card_48k.insert(card_48k.end(), f, f + n);
    return true;
  });
  ASSERT_TRUE(r.take(card_10k.data(), card_10k.size()));
  ASSERT_TRUE(r.finish());
  ASSERT_LE(s0 + card_48k.size() + 24, rec.left.size()) << "the recording ends early";
  ASSERT_GE(s0, 24u);

  // Not silent, and mono on both ports.
  double energy = 0;
  std::size_t differ = 0;
  for (std::size_t i = 0; i < card_48k.size(); ++i) {
    energy += rec.left[s0 + i] * rec.left[s0 + i];
    differ += rec.left[s0 + i] != rec.right[s0 + i] ? 1 : 0;
  }
  EXPECT_GT(energy / static_cast<double>(card_48k.size()), 1e-3);
  EXPECT_EQ(differ, 0u);

  // The sound leaves with its notes: best aligned at the Start's frame, at the card's level,
  // and the same as the card's render through the ports' own resampler but for where the frame
  // falls: the run's first frame lands between two of the server's, the Start at the nearer.
  soxr_error_t why = nullptr;
  soxr_t ports = pc::make_port_resampler(JackServer::RATE, 1, why);
  ASSERT_NE(ports, nullptr) << why;
  std::vector<float> same(card_48k.size() + 4096);
  std::size_t made = 0, flushed = 0;
  soxr_process(ports, card_10k.data(), card_10k.size(), nullptr, same.data(), same.size(), &made);
  soxr_process(ports, nullptr, 0, nullptr, same.data() + made, same.size() - made, &flushed);
  soxr_delete(ports);
  same.resize(std::min(made + flushed, card_48k.size()));
  double err = 0;
  EXPECT_EQ(best_lag(same, rec.left, s0, true, err), 0);
  EXPECT_LT(err, 0.15) << outcome.errors;
  // Against the studio's resampler the difference is the low-latency filter's own: what the two
  // resamplers make of the card's render differ by as much.
  double gain = 0;
  std::vector<float> studio_part(card_48k.begin(),
                                 card_48k.begin() + static_cast<std::ptrdiff_t>(same.size()));
  const double resamplers = misfit(studio_part, same, 0, 0, true, gain);
  EXPECT_EQ(best_lag(card_48k, rec.left, s0, true, err), 0);
  EXPECT_LT(err, resamplers * 1.05 + 0.01) << "the resamplers differ by " << resamplers;

  // The studio render of the same choices: the same music at the same frames, made without the
  // card's 8-bit rounding and at its own level.
  const Outcome o = grvtool(dir.path(), {"render", "song.grv", "studio.wav", "--rate",
                                         std::to_string(JackServer::RATE), "--format", "f32"});
  ASSERT_EQ(o.status, 0) << o.errors;
  const Studio studio = read_left(dir / "studio.wav");
  ASSERT_EQ(studio.rate, static_cast<int>(JackServer::RATE));
  ASSERT_EQ(studio.left.size(), card_48k.size());
  EXPECT_EQ(best_lag(studio.left, rec.left, s0, false, err), 0);
  EXPECT_LT(err, 0.6) << "studio";
}

TEST_F(JackPlay, TheTransportRollsWithThePlaybackAtTheSlicesBarBeatAndTick) {
  if (!play({{"GROVIK_JACK_TRANSPORT", "1"}})) return;
  const Expected x = expected({FOUR, TRIP}, kit_keys(dir.path()));
  const double start = start_frame();
  ASSERT_GE(start, 0);
  const double end = start + x.slice_starts.back();
  int rolling = 0;
  for (const TransportAt& t : rec.transport) {
    const double rel = static_cast<double>(t.frame) - start;
    // A period or two either side of the start and the stop is the transport's own delay.
    const double margin = 2 * JackServer::PERIOD;
    if (rel < -margin || static_cast<double>(t.frame) > end + margin) {
      EXPECT_FALSE(t.rolling) << "at " << rel;
      continue;
    }
    if (rel < margin || static_cast<double>(t.frame) > end - margin) continue;
    EXPECT_TRUE(t.rolling) << "at " << rel;
    ASSERT_TRUE(t.bbt) << "at " << rel;
    ++rolling;
    // The slice this period begins in, and how far into it.
    const auto it =
        std::upper_bound(x.slices.begin(), x.slices.end(), rel,
                         [](double f, const Expected::Slice& s) { return f < s.start; });
    const Expected::Slice& s = *(it - 1);
    const double into = (rel - s.start) / s.len;
    const double ticks = (s.in_beat + into) * 1920.0 / s.per_beat;
    EXPECT_EQ(t.bar, s.bar) << "at " << rel;
    EXPECT_EQ(t.beat, s.beat) << "at " << rel;
    EXPECT_NEAR(t.tick, ticks, 2) << "at " << rel;
    EXPECT_NEAR(t.bpm, 60.0 * 10000 / (s.len / RATIO * s.per_beat), 1e-6) << "at " << rel;
  }
  EXPECT_GT(rolling, 100);
}

TEST_F(JackPlay, WithoutAServerPlayRefusesWithAClearLine) {
  const Outcome o = grvtool(dir.path(), {"play", "song.grv", "--jack"},
                            {{"JACK_DEFAULT_SERVER", server.name() + "-none"},
                             {"SDL_VIDEODRIVER", "dummy"},
                             {"SDL_AUDIODRIVER", "dummy"}});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.errors, "grvtool: no JACK server\n");
}

}  // namespace
}  // namespace e2e
