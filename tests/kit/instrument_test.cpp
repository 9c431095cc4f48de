// Every instrument measured as the kernel will play it: the samples of the block at 10 000 Hz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "measure.h"

namespace {

using kittest::drop_time;
using kittest::envelope_db;
using kittest::line_fraction;
using kittest::peaks;
using kittest::pitch;
using kittest::sound;
using kittest::Sound;
using kittest::spectrum;

// Works on the half-open range [from, to) and stops at the end of x, so callers may ask for a
// window that overruns. An empty range gives 0.
double peak_of(const std::vector<double>& x, size_t from, size_t to) {
  double p = 0.0;
  for (size_t i = from; i < to && i < x.size(); ++i) p = std::max(p, std::fabs(x[i]));
  return p;
}

// For amplitude ratios, hence the factor 20; the code that compares powers uses 10 instead.
// Against the full scale of 127, the -1.5 dB limit asks for a peak of about 107.
double db(double ratio) {
  return 20.0 * std::log10(ratio);
}

TEST(KitLevels, EveryInstrumentIsLoudCleanCentredAndEndsInSilence) {
  // ASSERT rather than EXPECT: with an empty list the loop below would pass without testing
  // anything.
  ASSERT_EQ(kittest::kit_sounds().size(), 17u);
  for (const Sound& s : kittest::kit_sounds()) {
    SCOPED_TRACE(s.name);
    const size_t n = s.x.size();
    const double peak = peak_of(s.x, 0, n);
    EXPECT_GE(db(peak / 127.0), -1.5) << "peak " << peak;
    int run = 0;
    int longest = 0;
    for (uint8_t b : s.bytes) {
      // Counts consecutive bytes at either end of the 8-bit range. A lone sample at the rail is
      // allowed, two in a row count as clipping.
      run = (b == 0 || b == 255) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 1) << "clipped run";
    // Taken from the raw bytes, where silence is 128, so a constant offset of more than one step
    // fails.
    double mean = 0.0;
    for (uint8_t b : s.bytes) mean += b;
    mean /= static_cast<double>(n);
    EXPECT_NEAR(mean, 128.0, 1.0);
    // Sound from the first sample: the first millisecond is already within 20 dB of the peak.
    EXPECT_GE(db(peak_of(s.x, 0, 10) / peak), -20.0);
    // Looks at the last twentieth of the sound. The floor of half a step keeps the logarithm
    // finite when the tail is pure silence. With a peak of 107 the tail may still reach about 3
    // steps.
    EXPECT_LE(db(std::max(peak_of(s.x, n - n / 20, n), 0.5) / peak), -30.0);
    EXPECT_LE(std::fabs(s.x.back()), 2.0);
  }
}

TEST(KitBass, PitchedBodyGlidesDownWithEnergyLow) {
  const Sound& s = sound("Bass");
  // The two windows cover the first 30 ms and 70 to 115 ms. The accepted ranges, 90 to 135 Hz and
  // 42 to 70 Hz, do not overlap, so passing both proves the downward glide without comparing the
  // two values.
  double early = pitch(s.x, 0, 300, 30, 300);
  double late = pitch(s.x, 700, 450, 30, 300);
  EXPECT_GE(early, 90.0);
  EXPECT_LE(early, 135.0);
  EXPECT_GE(late, 42.0);
  EXPECT_LE(late, 70.0);
  EXPECT_GT(spectrum(s.x).fraction(0, 200), 0.5);
  // The attack click: some brightness in the first 3 ms, little after.
  EXPECT_GT(spectrum(s.x, 0, 30).fraction(800, 5000), 0.05);
}

// The figures the two snares are compared on: body_hz is the strongest peak between 80 and 1000
// Hz, rattle and low are shares of the spectrum, and drop is the time in seconds until the level
// is 30 dB down.
struct Snare {
  double body_hz, rattle, low, drop;
};

Snare measure_snare(const Sound& s) {
  auto sp = spectrum(s.x);
  auto body = peaks(sp, 80, 1000, 2.0);
  // The peaks come sorted by power, so the front one is the strongest, not the lowest. With no
  // peak the body is 0.0, which fails the 150 Hz bound in the test.
  return {body.empty() ? 0.0 : body.front().hz, sp.fraction(1000, 5000), sp.fraction(0, 500),
          drop_time(s.x, 30)};
}

TEST(KitSnares, TonalBodyAndNoiseRattleWithTheBigOneLongerLowerFuller) {
  Snare snare = measure_snare(sound("Snare"));
  Snare big = measure_snare(sound("Big Snare"));
  for (const Snare& m : {snare, big}) {
    EXPECT_GE(m.body_hz, 150.0);
    EXPECT_LE(m.body_hz, 250.0);
    EXPECT_GT(m.rattle, 0.25);
  }
  EXPECT_LT(big.body_hz, snare.body_hz);
  EXPECT_GT(big.low, snare.low);
  EXPECT_GT(big.drop, snare.drop);
  EXPECT_GT(sound("Big Snare").x.size(), sound("Snare").x.size());
}

// Level in dB every millisecond over a 3 ms window, against the loudest.
std::vector<double> level_every_ms(const std::vector<double>& x, size_t ms) {
  std::vector<double> e;
  for (size_t c = 0; c < ms; ++c) {
    double sum = 0.0;
    // The 30-sample windows start 10 samples apart and so overlap by two thirds. Windows that run
    // past the end of x sum fewer samples, or none.
    for (size_t i = c * 10; i < c * 10 + 30 && i < x.size(); ++i) sum += x[i] * x[i];
    e.push_back(sum);
  }
  double top = *std::max_element(e.begin(), e.end());
  // The sums are energies, hence 10 and not 20. The loudest window becomes 0 dB, and the floor
  // keeps silent windows finite.
  for (double& v : e) v = 10.0 * std::log10(std::max(v, 1e-12) / top);
  return e;
}

TEST(KitClaps, ThreeOrFourBurstsThenATailAroundOneToTwoKilohertz) {
  const Sound& s = sound("Claps");
  // A burst: a level at least 10 dB above the lowest point since the burst before it.
  std::vector<double> env = level_every_ms(s.x, 70);
  std::vector<size_t> bursts;
  double low_since = 0.0;
  // Starts armed so that the first burst needs no dip before it. After a burst the detector stays
  // disarmed until the level has climbed 10 dB from its lowest point, which keeps ripple on one
  // burst from counting twice.
  bool armed = true;
  for (size_t i = 0; i < env.size(); ++i) {
    low_since = std::min(low_since, env[i]);
    // Strict on the left and loose on the right, so a plateau counts once, at its first window: in
    // -5, -3, -3, -6 the first -3 is the top.
    bool top = (i == 0 || env[i] > env[i - 1]) && (i + 1 == env.size() || env[i] >= env[i + 1]);
    // Re-arming comes before the check for a top, so one window can do both. After a burst at -2
    // dB and a dip to -15, a top at -4 is 11 dB up: it arms the detector and is counted at once.
    if (!armed && env[i] - low_since >= 10.0) armed = true;
    if (top && armed && env[i] > -12.0) {
      bursts.push_back(i);
      low_since = env[i];
      armed = false;
    }
  }
  ASSERT_GE(bursts.size(), 3u);
  EXPECT_LE(bursts.size(), 4u);
  for (size_t b = 1; b < bursts.size(); ++b) {
    // Indices step by one millisecond, so their difference is already the spacing in ms.
    double ms = static_cast<double>(bursts[b] - bursts[b - 1]);
    EXPECT_GE(ms, 8.0);
    EXPECT_LE(ms, 15.0);
  }
  double centroid = spectrum(s.x).centroid();
  EXPECT_GE(centroid, 1000.0);
  EXPECT_LE(centroid, 2000.0);
  EXPECT_LT(drop_time(s.x, 30), 0.2);
}

TEST(KitStick, ShortWoodyClick) {
  const Sound& s = sound("Stick");
  double total = 0.0;
  double first = 0.0;
  for (size_t i = 0; i < s.x.size(); ++i) {
    total += s.x[i] * s.x[i];
    // The first 200 samples are 20 ms, which must hold more than nine tenths of the energy.
    if (i < 200) first += s.x[i] * s.x[i];
  }
  EXPECT_GT(first / total, 0.9);
  double c = spectrum(s.x).centroid();
  EXPECT_GE(c, 800.0);
  EXPECT_LE(c, 3500.0);
  EXPECT_GE(peaks(spectrum(s.x), 500, 4000).size(), 1u);
}

TEST(KitHiHats, MetallicAndBrightClosedShortOpenRinging) {
  const Sound& closed = sound("HiHat-C");
  const Sound& open = sound("HiHat-O");
  for (const Sound* s : {&closed, &open}) {
    SCOPED_TRACE(s->name);
    auto sp = spectrum(s->x);
    EXPECT_GT(sp.fraction(2500, 5000), 0.5);
    // Metallic: a good share of the first 40 ms sits in narrow partials, not in noise.
    EXPECT_GT(line_fraction(s->x, 0, 400, 2500, 4800), 0.3);
  }
  EXPECT_LT(drop_time(closed.x, 20), 0.05);
  // The open hat rings on through most of its length.
  std::vector<double> env = envelope_db(open.x, 50);
  // Levels are relative to the loudest 5 ms window, so halfway through the sound the hat must
  // still be within 20 dB of its top.
  EXPECT_GT(env[env.size() / 2], -20.0);
  EXPECT_GT(drop_time(open.x, 20), 2.0 * drop_time(closed.x, 20));
}

// After the loudest window the level only falls, give or take the flutter of the partials.
void expect_smooth_decay(const Sound& s, double at_half_db) {
  std::vector<double> env = envelope_db(s.x, 500);
  size_t top = static_cast<size_t>(std::max_element(env.begin(), env.end()) - env.begin());
  // Stops at the first 50 ms window that is 30 dB down, so the faint tail is not held to the rule.
  // Each window is compared with the one just before it, with 1.5 dB of slack.
  for (size_t i = top + 1; i < env.size() && env[i] > -30.0; ++i) {
    EXPECT_LE(env[i], env[i - 1] + 1.5) << "window " << i;
  }
  EXPECT_GT(env[env.size() / 2], at_half_db);
}

TEST(KitCymbals, RideAndSplashAreMetallicWithLongDecays) {
  for (const char* name : {"Ride", "Ride Bell", "Splash"}) {
    SCOPED_TRACE(name);
    const Sound& s = sound(name);
    // Starts 100 ms in, past the attack, and takes about 0.4 s, long enough to tell close partials
    // apart.
    EXPECT_GT(line_fraction(s.x, 1000, 4096, 400, 4800), 0.5);
    expect_smooth_decay(s, -30.0);
  }
  EXPECT_NEAR(sound("Ride").x.size() / 10000.0, 2.6, 0.1);
  EXPECT_NEAR(sound("Ride Bell").x.size() / 10000.0, 2.3, 0.1);
  EXPECT_NEAR(sound("Splash").x.size() / 10000.0, 4.4, 0.1);
}

TEST(KitCymbals, RideBellHasAClearPitch) {
  auto ps = peaks(spectrum(sound("Ride Bell").x), 200, 4800, 4.0);
  ASSERT_GE(ps.size(), 2u);
  const auto& bell = ps.front();
  EXPECT_GE(bell.hz, 400.0);
  EXPECT_LE(bell.hz, 1500.0);
  for (size_t i = 1; i < ps.size(); ++i) {
    // The peaks are in order of falling power, so the first one more than 50 Hz from the bell is
    // its strongest rival. It must have at most about a quarter of the bell's power, and the
    // weaker ones need no check.
    if (std::fabs(ps[i].hz - bell.hz) > 50.0) {
      EXPECT_GE(10.0 * std::log10(bell.power / ps[i].power), 6.0) << ps[i].hz;
      break;
    }
  }
}

TEST(KitCymbals, SplashIsBrightAndWashy) {
  auto sp = spectrum(sound("Splash").x);
  EXPECT_GE(sp.centroid(), 2500.0);
  // Washy: the bands above 2 kHz are all busy, not a few lines over silence.
  std::vector<double> bands;
  for (int lo = 2000; lo < 4500; lo += 100) bands.push_back(sp.band(lo, lo + 100));
  double top = *std::max_element(bands.begin(), bands.end());
  int busy = 0;
  // Each comparison adds 0 or 1. There are 25 bands of 100 Hz, and integer division makes the
  // limit below 17.
  for (double b : bands) busy += 10.0 * std::log10(b / top) > -20.0;
  EXPECT_GE(busy, static_cast<int>(bands.size() * 7 / 10));
}

TEST(KitToms, PitchedGlidingDownHiAboveMeAboveLo) {
  // Higher than any tom, so the first one passes the comparison; after that each early pitch is
  // the ceiling for the next tom, which makes the order of the names matter.
  double prev = 1e9;
  for (const char* name : {"Hi Tom", "Me Tom", "Lo Tom"}) {
    SCOPED_TRACE(name);
    const Sound& s = sound(name);
    double early = pitch(s.x, 50, 600, 50, 400);
    size_t mid = s.x.size() * 2 / 5;
    double late = pitch(s.x, mid, 1000, 50, 400);
    EXPECT_LT(late, early);
    EXPECT_GT(late, early * 0.75) << "a slight glide, not a fall";
    EXPECT_LT(early, prev);
    prev = early;
    EXPECT_GT(spectrum(s.x).fraction(0, 600), 0.6);
  }
}

TEST(KitConga, ShortPitchedSlap) {
  const Sound& s = sound("Conga");
  double hz = pitch(s.x, 20, 500, 150, 800);
  EXPECT_GE(hz, 300.0);
  EXPECT_LE(hz, 400.0);
  // With 20-sample windows the drop is timed in steps of 2 ms, fine enough for a limit of 60 ms.
  EXPECT_LT(drop_time(s.x, 20, 20), 0.06);
}

TEST(KitCowbell, TwoPartialsNear560And845WithAFastDecay) {
  const Sound& s = sound("Cowbell");
  auto ps = peaks(spectrum(s.x), 300, 3000, 4.0);
  ASSERT_GE(ps.size(), 2u);
  // The two strongest peaks can come in either order, so they are sorted by frequency before being
  // matched. The tolerances are about 5 percent.
  double a = std::min(ps[0].hz, ps[1].hz);
  double b = std::max(ps[0].hz, ps[1].hz);
  EXPECT_NEAR(a, 560.0, 28.0);
  EXPECT_NEAR(b, 845.0, 42.0);
  EXPECT_LT(drop_time(s.x, 20, 20), 0.07);
}

TEST(KitHandPercussion, TamboJinglesAndShakersShapedNoise) {
  const Sound& tambo = sound("Tambo");
  auto tsp = spectrum(tambo.x);
  EXPECT_GT(tsp.fraction(2500, 5000), 0.5);
  EXPECT_GT(line_fraction(tambo.x, 0, 400, 2500, 4800), 0.3);

  const Sound& shakers = sound("Shakers");
  EXPECT_GT(spectrum(shakers.x).fraction(2500, 5000), 0.6);
  // The same window and band as for the tambo, which must exceed 0.3 where the shakers stay below
  // 0.1.
  EXPECT_LT(line_fraction(shakers.x, 0, 400, 2500, 4800), 0.1) << "noise has no lines";
  // Shaped: the beads swell in before the level falls.
  std::vector<double> env = envelope_db(shakers.x, 50);
  size_t top = static_cast<size_t>(std::max_element(env.begin(), env.end()) - env.begin());
  // The loudest 5 ms window may not be the first, and the first must lie more than 2 dB below it.
  EXPECT_GE(top, 1u);
  EXPECT_LT(env[0], -2.0);
}

}  // namespace
