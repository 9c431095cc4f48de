// Reading the storage block and measuring sounds: spectra, envelopes, pitch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kittest {

inline constexpr double kRate = 10000.0;

struct Record {
  uint8_t type;
  uint8_t key;
  const uint8_t* payload;
  uint16_t length;
};

// Walks a block from offset 9 to its end byte; stops (and records nothing more) at a record
// that would run past `len`.
std::vector<Record> walk(const uint8_t* block, uint32_t len);

struct Sound {
  std::string name;
  uint8_t key;
  std::vector<uint8_t> bytes;  // the samples as played: unsigned, 128 the midpoint
  std::vector<double> x;       // the same around 0
};

// The instruments of the built-in block, in block order.
const std::vector<Sound>& kit_sounds();
const Sound& sound(const std::string& name);

// Power spectrum of the whole sound, zero-padded to a power of two; bin k is k * rate / size.
struct Spectrum {
  std::vector<double> power;
  double hz_per_bin;
  double hz(size_t bin) const { return static_cast<double>(bin) * hz_per_bin; }
  double band(double lo_hz, double hi_hz) const;  // energy in [lo, hi)
  double total() const;                           // all but the DC bin
  double fraction(double lo_hz, double hi_hz) const { return band(lo_hz, hi_hz) / total(); }
  double centroid() const;
};
Spectrum spectrum(const std::vector<double>& x, size_t from = 0, size_t count = 0);

struct Peak {
  double hz;
  double power;
};
// Narrow peaks standing at least `rise` times above the spectrum's median around them, in
// [lo, hi), strongest first.
std::vector<Peak> peaks(const Spectrum& s, double lo_hz, double hi_hz, double rise = 4.0);

// How much of a sound's energy in [lo, hi) lies in narrow spectral lines: the share of the
// energy of a Hann-windowed stretch [from, from + len) in bins ten times above the median of
// the bins within 150 Hz. Ringing partials give a large share, noise almost none.
double line_fraction(const std::vector<double>& x, size_t from, size_t len, double lo_hz,
                     double hi_hz);

// Level in dB against the loudest window, per window of `win` samples.
std::vector<double> envelope_db(const std::vector<double>& x, size_t win);
// Time in seconds of the first window after the loudest that lies `db` below it.
double drop_time(const std::vector<double>& x, double db, size_t win = 50);

// Fundamental by autocorrelation over [from, from + count), searching fmin..fmax.
double pitch(const std::vector<double>& x, size_t from, size_t count, double fmin, double fmax);

}  // namespace kittest
