/*
 * Synthesises the kit's drum sounds sample by sample from oscillators, filtered noise and decaying
 * envelopes. kit() ties each name and key to a length and a maker function; recording() runs that
 * maker and passes the wave through finish() to get bytes. Oscillators, filters and noise
 * generators carry state from one sample to the next, so each maker builds its own and steps them
 * in a fixed order. The noise seeds are constants, which makes every run produce the same waves.
 */
#include "instruments.h"

#include <cstddef>

#include "synth.h"

namespace kitgen {

namespace {

using Wave = std::vector<double>;

// Inharmonic square oscillators of the classic analogue metal voice; their upper harmonics,
// kept above the body by a high-pass, make hats and cymbals ring like metal, not like noise.
constexpr double kMetalHz[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};

// Averages six square waves, with staggered start phases so that their edges do not all coincide
// at the first sample. A call moves every oscillator on, so call it once per sample; pitch scales
// all six frequencies together.
struct Metal {
  Osc osc[6] = {Osc(0.00), Osc(0.31), Osc(0.62), Osc(0.13), Osc(0.77), Osc(0.45)};
  double operator()(double pitch) {
    double s = 0.0;
    for (int k = 0; k < 6; ++k) s += osc[k].square(kMetalHz[k] * pitch);
    return s / 6.0;
  }
};

// A set of decaying sine partials: frequency, level, decay time.
struct Partial {
  double hz, level, tau;
};

Wave bass(int n) {
  Wave x(n);
  Osc body;
  Osc click(0.25);
  Noise noise(0x0B455);
  Biquad click_bp = Biquad::bandpass(1800.0, 0.9);
  for (int i = 0; i < n; ++i) {
    double t = secs(i);
    double hz = 50.0 + 70.0 * decay(t, 0.035);
    // The squared term leaves the start nearly alone and cuts the end short: at 0.07 s the
    // exponent is -1.7 (level 0.18), at 0.14 s it is -5.4 (level 0.005).
    double env = dexp(-t / 0.1 - (t / 0.07) * (t / 0.07));
    double b = body.sine(hz) * env;
    double c = (0.6 * click.sine(1500.0) + 0.8 * click_bp(noise.next())) * decay(t, 0.0015);
    x[i] = b + 0.35 * c;
  }
  return x;
}

// Shared by both snares: two sines at a ratio of 1.72 make the body, and noise through two
// high-passes in series makes the rattle. Both sines are multiplied by the same drop, so their
// ratio holds while the pitch settles.
Wave snare_like(int n, double body_hz, double body_tau, double body_level, double noise_hp,
                double noise_tau, double noise_level, uint32_t seed) {
  Wave x(n);
  Osc m1;
  Osc m2;
  Noise noise(seed);
  Biquad hp = Biquad::highpass(noise_hp, 0.7);
  Biquad hp2 = Biquad::highpass(noise_hp * 0.8, 0.7);
  for (int i = 0; i < n; ++i) {
    double t = secs(i);
    double drop = 1.0 + 0.12 * decay(t, 0.012);
    double body = (m1.sine(body_hz * drop) + 0.45 * m2.sine(body_hz * 1.72 * drop)) *
                  decay(t, body_tau) * body_level;
    // The 0.3 + 0.7 split gives the rattle a sharp burst at the stroke and leaves a quieter part
    // to die at noise_tau.
    double rattle =
        noise_level * hp2(hp(noise.next())) * (0.3 + 0.7 * decay(t, 0.02)) * decay(t, noise_tau);
    x[i] = body + rattle;
  }
  return x;
}

Wave snare(int n) {
  return snare_like(n, 190.0, 0.05, 0.7, 1600.0, 0.10, 1.6, 0x5A4E);
}
// Lower, louder and longer than snare in both body and rattle, with more low noise let through.
Wave big_snare(int n) {
  return snare_like(n, 165.0, 0.085, 1.0, 1100.0, 0.14, 2.0, 0xB165);
}

Wave claps(int n) {
  Wave x(n);
  Noise noise(0xC1A9);
  Biquad bp1 = Biquad::bandpass(1300.0, 1.1);
  Biquad bp2 = Biquad::bandpass(1500.0, 1.1);
  const double burst_at[] = {0.0, 0.011, 0.0215, 0.0335};
  for (int i = 0; i < n; ++i) {
    double t = secs(i);
    double env = 0.0;
    for (int b = 0; b < 4; ++b) {
      // A burst whose time has not come has a negative dt and adds nothing. At 0.012 s the first
      // two have begun, with dt of 0.012 and 0.001, and their levels add up.
      double dt = t - burst_at[b];
      if (dt >= 0.0) env += (b == 3 ? 1.0 : 0.85) * decay(dt, 0.0028);
    }
    // The longer tail starts with the fourth burst, so the gaps between the earlier ones stay
    // audible.
    double tail = t >= burst_at[3] ? 0.3 * decay(t - burst_at[3], 0.045) : 0.0;
    x[i] = bp2(bp1(noise.next())) * (env + tail);
  }
  return x;
}

Wave stick(int n) {
  Wave x(n);
  Osc a;
  Osc b(0.2);
  Osc c(0.5);
  Noise noise(0x571C);
  Biquad bp = Biquad::bandpass(2500.0, 2.0);
  for (int i = 0; i < n; ++i) {
    double t = secs(i);
    double wood = 1.0 * a.sine(1750.0) * decay(t, 0.007) + 0.6 * b.sine(2650.0) * decay(t, 0.005) +
                  0.5 * c.sine(520.0) * decay(t, 0.004);
    x[i] = wood + 0.8 * bp(noise.next()) * decay(t, 0.0015);
  }
  return x;
}

// Open and closed hats differ only in tau and seed: 0.06 against 0.016. The extra 0.3 term, with
// its own short decay, accents the strike in both.
Wave hihat(int n, double tau, uint32_t seed) {
  Wave x(n);
  Metal metal;
  Noise noise(seed);
  Biquad hp1 = Biquad::highpass(3000.0, 0.7);
  Biquad hp2 = Biquad::highpass(3000.0, 0.7);
  Biquad nhp = Biquad::highpass(3500.0, 0.7);
  for (int i = 0; i < n; ++i) {
    double t = secs(i);
    double m = hp2(hp1(metal(1.0)));
    double s = nhp(noise.next());
    x[i] = (3.0 * m + 0.25 * s) * (0.3 * decay(t, 0.003) + decay(t, tau));
  }
  return x;
}

Wave hihat_closed(int n) {
  return hihat(n, 0.016, 0x4AC1);
}
Wave hihat_open(int n) {
  return hihat(n, 0.06, 0x4A01);
}

// Cymbals: a dense field of inharmonic partials, each beside a slightly detuned twin so that
// the pair beats (the shimmer of a ringing plate), the higher ones dying sooner; a struck ping
// of metal and noise on top, and a breath of noise under the ring.
struct CymbalSpec {
  // Also the divisor that levels the sum in cymbal, so it must be above zero.
  int partials;
  double lo_hz, hi_hz;
  double tau;         // decay of a partial at 3 kHz
  double ping_level;  // the stick's ping at the strike
  double wash_level;  // noise under the ring
  double wash_tau;
  uint32_t seed;
};

struct Ring {
  Osc osc;
  Osc twin;
  double hz, twin_hz, level, tau;
};

// Draws from the caller's generator, which cymbal goes on using for its noise. Adding, removing or
// reordering a draw therefore changes every later partial and the noise as well.
std::vector<Ring> cymbal_rings(const CymbalSpec& c, Noise& rnd) {
  std::vector<Ring> rings;
  for (int k = 0; k < c.partials; ++k) {
    // u lies in [0, 1), and the sine below pushes it upwards: for the ride's 900 to 4750 Hz, u =
    // 0.5 gives about 3622 Hz, well above the middle at 2825.
    double u = 0.5 * (rnd.next() + 1.0);
    // Denser towards the top, as on a real plate.
    double hz = c.lo_hz + (c.hi_hz - c.lo_hz) * dsin(kPi / 2.0 * u);
    double level = (0.45 + 0.55 * 0.5 * (rnd.next() + 1.0)) * (0.5 + 0.5 * hz / c.hi_hz);
    double spread = 0.75 + 0.25 * (rnd.next() + 1.0);
    // The exponent is zero at 3000 Hz, so c.tau holds there apart from the random spread of 0.75
    // to 1.25. At 4750 Hz the factor is about 0.70, at 900 Hz about 1.52.
    double tau = c.tau * spread * dexp(0.6 * (1.0 - hz / 3000.0));
    // The twin lies 0.03 to 0.1 percent higher, so a partial at 3000 Hz beats 0.9 to 3 times a
    // second.
    double detune = 1.0 + 0.0003 + 0.00035 * (rnd.next() + 1.0);
    // Braces evaluate their items from left to right, so the phase of osc is drawn before that of
    // twin; a call with parentheses would not fix that order.
    rings.push_back({Osc(0.5 * (rnd.next() + 1.0)), Osc(0.5 * (rnd.next() + 1.0)), hz, hz * detune,
                     level, tau});
  }
  return rings;
}

Wave cymbal(int n, const CymbalSpec& c, const std::vector<Partial>& bell) {
  Wave x(n);
  Noise rnd(c.seed);
  std::vector<Ring> rings = cymbal_rings(c, rnd);
  std::vector<Osc> bell_osc(bell.size());
  Metal metal;
  Biquad mhp1 = Biquad::highpass(2400.0, 0.7);
  Biquad mhp2 = Biquad::highpass(2400.0, 0.7);
  Biquad nhp1 = Biquad::highpass(2200.0, 0.7);
  Biquad nhp2 = Biquad::highpass(2200.0, 0.7);
  const double norm = 1.0 / static_cast<double>(c.partials);
  for (int i = 0; i < n; ++i) {
    double t = secs(i);
    double s = 0.0;
    // Taken by reference because the oscillators must keep their phase from sample to sample.
    for (Ring& r : rings) {
      s += r.level * (r.osc.sine(r.hz) + 0.35 * r.twin.sine(r.twin_hz)) * decay(t, r.tau);
    }
    // Scaling by the number of partials keeps a denser cymbal from growing louder just by its
    // count: each weighs 0.06 with 100 partials and about 0.047 with 128.
    s *= 6.0 * norm;
    for (std::size_t k = 0; k < bell.size(); ++k) {
      s += bell[k].level * bell_osc[k].sine(bell[k].hz) * decay(t, bell[k].tau);
    }
    // The ping takes its noise value before the wash does, two draws per sample from one
    // generator, so swapping these lines would change the sound.
    double ping = mhp2(mhp1(metal(1.0))) * 2.0 + nhp1(rnd.next()) * 0.5;
    s += c.ping_level * ping * decay(t, 0.012);
    s += c.wash_level * nhp2(rnd.next()) * decay(t, c.wash_tau);
    x[i] = s;
  }
  return x;
}

// clang-format off
const std::vector<Partial> kBell = {
  {742, 1.00, 1.1}, {1484, 0.30, 0.8}, {1789, 0.28, 0.75}, {2227, 0.22, 0.65},
  {3041, 0.16, 0.5}, {3718, 0.12, 0.4},
};
//                                 partials  lo     hi     tau  ping  wash  wash_tau seed
const CymbalSpec kRideSpec      = {100,      900,   4750,  0.9, 0.6,  0.10, 0.6,     0x41DE};
const CymbalSpec kRideBellSpec  = {48,       900,   4750,  0.7, 0.3,  0.05, 0.5,     0xBE11};
const CymbalSpec kSplashSpec    = {128,      1500,  4800,  1.3, 1.0,  0.40, 1.0,     0x5B1A};
// clang-format on

Wave ride(int n) {
  return cymbal(n, kRideSpec, {});
}
Wave ride_bell(int n) {
  return cymbal(n, kRideBellSpec, kBell);
}
Wave splash(int n) {
  return cymbal(n, kSplashSpec, {});
}

Wave tom(int n, double hz, double tau, uint32_t seed) {
  Wave x(n);
  Osc m1;
  Osc m2(0.1);
  Noise noise(seed);
  Biquad bp = Biquad::bandpass(hz * 6.0, 1.0);
  for (int i = 0; i < n; ++i) {
    double t = secs(i);
    // The pitch sinks towards 85 percent of hz as the stroke dies: 205 Hz heads for about 174.
    double f = hz * (0.85 + 0.15 * decay(t, 0.25));
    // The overtone is multiplied by both decays, so it always fades before the fundamental does.
    double body = (m1.sine(f) + 0.25 * m2.sine(f * 1.59) * decay(t, tau * 0.4)) * decay(t, tau);
    x[i] = body + 0.5 * bp(noise.next()) * decay(t, 0.004);
  }
  return x;
}

Wave hi_tom(int n) {
  return tom(n, 205.0, 0.15, 0x7011);
}
Wave me_tom(int n) {
  return tom(n, 150.0, 0.18, 0x7022);
}
Wave lo_tom(int n) {
  return tom(n, 105.0, 0.22, 0x7033);
}

Wave conga(int n) {
  Wave x(n);
  Osc body;
  Osc over(0.3);
  Noise noise(0xC09A);
  Biquad bp = Biquad::bandpass(2200.0, 1.2);
  for (int i = 0; i < n; ++i) {
    double t = secs(i);
    double f = 350.0 * (1.0 + 0.06 * decay(t, 0.01));
    x[i] = (body.sine(f) + 0.2 * over.sine(f * 2.7) * decay(t, 0.008)) * decay(t, 0.022) +
           0.7 * bp(noise.next()) * decay(t, 0.002);
  }
  return x;
}

Wave cowbell(int n) {
  Wave x(n);
  Osc lo;
  Osc hi(0.4);
  Biquad bp = Biquad::bandpass(700.0, 1.0);
  for (int i = 0; i < n; ++i) {
    double t = secs(i);
    // Both squares go through one filter as a sum, which takes the edge off their upper harmonics.
    double s = bp(lo.square(560.0) + 0.9 * hi.square(845.0));
    x[i] = s * (0.5 * decay(t, 0.006) + 0.5 * decay(t, 0.032));
  }
  return x;
}

Wave tambo(int n) {
  Wave x(n);
  Noise noise(0x7A3B);
  Biquad hp1 = Biquad::highpass(3000.0, 0.7);
  Biquad hp2 = Biquad::highpass(3000.0, 0.7);
  const double jingle_hz[] = {3130.0, 3490.0, 3870.0, 4260.0, 4610.0, 2870.0};
  Osc jingle[6] = {Osc(0.1), Osc(0.5), Osc(0.8), Osc(0.3), Osc(0.65), Osc(0.95)};
  // The jingles strike again as the frame shakes after the hit.
  const double strike_at[] = {0.0, 0.018, 0.034, 0.061};
  for (int i = 0; i < n; ++i) {
    double t = secs(i);
    double strike = 0.0;
    for (int s = 0; s < 4; ++s) {
      double dt = t - strike_at[s];
      // Later strikes add to what is left of the earlier ones, at 0.55 of the first one's weight.
      if (dt >= 0.0) strike += (s == 0 ? 1.0 : 0.55) * decay(dt, 0.012);
    }
    double j = 0.0;
    for (int k = 0; k < 6; ++k) j += jingle[k].sine(jingle_hz[k]);
    double env = decay(t, 0.07);
    // The constants 0.4 and 0.3 keep jingles and noise sounding between strikes, while env fades
    // the whole.
    x[i] = (0.22 * j * (0.4 + strike) + 0.9 * hp2(hp1(noise.next())) * (0.3 + strike)) * env;
  }
  return x;
}

Wave shakers(int n) {
  Wave x(n);
  Noise noise(0x5AAE);
  Biquad hp1 = Biquad::highpass(2800.0, 0.7);
  Biquad hp2 = Biquad::highpass(2800.0, 0.7);
  Biquad lp = Biquad::lowpass(4600.0, 0.7);
  for (int i = 0; i < n; ++i) {
    double t = secs(i);
    // The beads swell in over 18 ms, then settle.
    double rise = t < 0.018 ? 0.35 + 0.65 * (t / 0.018) : 1.0;
    // The two pieces meet without a step: rise is 0.675 at 9 ms and reaches 1 at 18 ms, where the
    // decay starts counting from zero.
    double env = rise * (t < 0.018 ? 1.0 : decay(t - 0.018, 0.05));
    x[i] = lp(hp2(hp1(noise.next()))) * env;
  }
  return x;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. Its row order is the order in which build_block writes the instrument records.
const std::vector<Instrument>& kit() {
  // clang-format off
  static const std::vector<Instrument> table = {
    {"HiHat-O",   46, 1860,  hihat_open},
    {"HiHat-C",   42, 1132,  hihat_closed},
    {"Ride Bell", 53, 22656, ride_bell},
    {"Ride",      51, 26465, ride},
    {"Stick",     37, 610,   stick},
    {"Big Snare", 40, 5809,  big_snare},
    {"Snare",     38, 4311,  snare},
    {"Hi Tom",    41, 7088,  hi_tom},
    {"Me Tom",    43, 8318,  me_tom},
    {"Lo Tom",    45, 10304, lo_tom},
    {"Bass",      35, 1214,  bass},
    {"Splash",    55, 44224, splash},
    {"Cowbell",   56, 1292,  cowbell},
    {"Shakers",   70, 2300,  shakers},
    {"Conga",     63, 892,   conga},
    {"Tambo",     54, 2424,  tambo},
    {"Claps",     39, 2802,  claps},
  };
  // clang-format on
  return table;
}

std::vector<uint8_t> recording(const Instrument& inst) {
  // The maker is asked for one sample more than played: Bass, with 1214, is made 1215 samples
  // long.
  return finish(inst.make(inst.played + 1));
}

}  // namespace kitgen
