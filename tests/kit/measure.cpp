/*
 * Cuts the instruments out of the data block and supplies the measurements the tests are built on.
 * The block is split into records, the sound records are decoded once into a shared list, and
 * lookups by name hand out references into that list. Frequency measures go through the power
 * spectrum, which rests on a private in-place FFT. Level measures go through an envelope relative
 * to its loudest window, while pitch is found directly on the samples by autocorrelation.
 */
#include "measure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <stdexcept>

#include "datastorage.h"

namespace kittest {

// Records start at offset 9: type, key, a 16-bit length with the low byte first, then the payload.
// Length bytes 0x10 0x01 mean 272, so the next record is at 9 + 4 + 272 = 285. A zero type ends
// the walk, and so does a record that would overrun len. The payload pointers lead into block,
// which must outlive the result.
std::vector<Record> walk(const uint8_t* block, uint32_t len) {
  std::vector<Record> out;
  uint32_t off = 9;
  while (off < len && block[off] != 0) {
    if (off + 4 > len) break;
    uint16_t length = static_cast<uint16_t>(block[off + 2] | block[off + 3] << 8);
    if (off + 4 + length > len) break;
    out.push_back({block[off], block[off + 1], block + off + 4, length});
    off += 4 + length;
  }
  return out;
}

const std::vector<Sound>& kit_sounds() {
  // Built on the first call and kept for the rest of the program, so references to its elements
  // stay valid.
  static const std::vector<Sound> sounds = [] {
    std::vector<Sound> v;
    for (const Record& r : walk(datastorage, datastorage_len)) {
      if (r.type != 2) continue;
      Sound s;
      s.key = r.key;
      s.name = reinterpret_cast<const char*>(r.payload);
      // The payload opens with a zero-terminated name; the extra 1 steps over the terminator.
      const uint8_t* voc = r.payload + s.name.size() + 1;
      size_t voc_len = r.length - s.name.size() - 1;
      // Leaves out 32 bytes in front and 2 at the end, so voc_len must be at least 34. For "Bass"
      // in a payload of 1040 bytes, voc_len is 1035 and 1001 samples remain.
      s.bytes.assign(voc + 32, voc + voc_len - 2);
      for (uint8_t b : s.bytes) s.x.push_back(static_cast<double>(b) - 128.0);
      v.push_back(std::move(s));
    }
    return v;
  }();
  return sounds;
}

const Sound& sound(const std::string& name) {
  for (const Sound& s : kit_sounds()) {
    if (s.name == name) return s;
  }
  throw std::runtime_error("no instrument " + name);
}

namespace {

// In-place radix-2 transform; the size must be a power of two, which spectrum() ensures by
// padding.
void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    // Counts j upwards in bit-reversed order: for n = 8, i = 1, 2, 3 gives j = 4, 2, 6. Swapping
    // only when i < j keeps a pair from being swapped back.
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    double ang = -2.0 * M_PI / static_cast<double>(len);
    std::complex<double> wl(std::cos(ang), std::sin(ang));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1.0);
      for (size_t k = 0; k < len / 2; ++k) {
        auto u = a[i + k];
        auto v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= wl;
      }
    }
  }
}

}  // namespace

// The upper edge is excluded, so adjoining bands never count a bin twice. Bin 0, the constant
// offset, is left out.
double Spectrum::band(double lo_hz, double hi_hz) const {
  double e = 0.0;
  for (size_t k = 1; k < power.size(); ++k) {
    if (hz(k) >= lo_hz && hz(k) < hi_hz) e += power[k];
  }
  return e;
}

double Spectrum::total() const {
  return band(0.0, 1e9);
}

double Spectrum::centroid() const {
  double num = 0.0;
  double den = 0.0;
  for (size_t k = 1; k < power.size(); ++k) {
    num += hz(k) * power[k];
    den += power[k];
  }
  return num / den;
}

Spectrum spectrum(const std::vector<double>& x, size_t from, size_t count) {
  // A count of zero, or one that overruns, means everything from `from` to the end; `from` must
  // not exceed the size of x.
  if (count == 0 || from + count > x.size()) count = x.size() - from;
  // Zero-padded to a power of two: 300 samples become 512, which at 10 000 Hz gives bins of about
  // 19.5 Hz. Padding narrows the bins but adds no real resolution.
  size_t n = 1;
  while (n < count) n <<= 1;
  std::vector<std::complex<double>> a(n);
  for (size_t i = 0; i < count; ++i) a[i] = x[from + i];
  fft(a);
  Spectrum s;
  s.hz_per_bin = kRate / static_cast<double>(n);
  // The input is real, so the upper half mirrors the lower and is dropped.
  s.power.resize(n / 2);
  for (size_t k = 0; k < n / 2; ++k) s.power[k] = std::norm(a[k]);
  return s;
}

std::vector<Peak> peaks(const Spectrum& s, double lo_hz, double hi_hz, double rise) {
  // Smoothed over 5 bins, so that single noise bins do not pass for partials.
  const size_t n = s.power.size();
  std::vector<double> sm(n, 0.0);
  for (size_t k = 2; k + 2 < n; ++k) {
    sm[k] = (s.power[k - 2] + s.power[k - 1] + s.power[k] + s.power[k + 1] + s.power[k + 2]) / 5;
  }
  const auto around = static_cast<size_t>(300.0 / s.hz_per_bin);
  // A peak must be the highest within 25 Hz either way, or within 2 bins where bins are wide.
  const auto guard = std::max<size_t>(2, static_cast<size_t>(25.0 / s.hz_per_bin));
  std::vector<Peak> out;
  for (size_t k = 2; k + 2 < n; ++k) {
    if (s.hz(k) < lo_hz || s.hz(k) >= hi_hz) continue;
    size_t a = k > guard ? k - guard : 0;
    size_t b = std::min(n - 1, k + guard);
    bool top = true;
    // Of equal values the lowest bin wins, so a flat top yields one peak.
    for (size_t j = a; j <= b && top; ++j)
      top = sm[j] < sm[k] || j == k || (sm[j] == sm[k] && j > k);
    if (!top) continue;
    size_t lo = k > around ? k - around : 0;
    size_t hi = std::min(n, k + around);
    std::vector<double> win(sm.begin() + static_cast<long>(lo), sm.begin() + static_cast<long>(hi));
    // The median stands for the local floor, since a few strong partials barely move it. It works
    // on a copy because nth_element reorders its range.
    std::nth_element(win.begin(), win.begin() + static_cast<long>(win.size() / 2), win.end());
    double median = win[win.size() / 2];
    if (sm[k] >= rise * median) out.push_back({s.hz(k), sm[k]});
  }
  std::sort(out.begin(), out.end(), [](const Peak& p, const Peak& q) { return p.power > q.power; });
  return out;
}

double line_fraction(const std::vector<double>& x, size_t from, size_t len, double lo_hz,
                     double hi_hz) {
  std::vector<double> w(4 * len, 0.0);  // padded, so that a line is seen at its top
  for (size_t i = 0; i < len && from + i < x.size(); ++i) {
    // The Hann window fades both ends to zero, so that a steady partial does not leak across the
    // band and pass for noise.
    double h = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(len));
    w[i] = x[from + i] * h;
  }
  Spectrum s = spectrum(w);
  const auto around = static_cast<size_t>(150.0 / s.hz_per_bin);
  double all = 0.0;
  double lines = 0.0;
  for (size_t k = 1; k < s.power.size(); ++k) {
    if (s.hz(k) < lo_hz || s.hz(k) >= hi_hz) continue;
    size_t a = k > around ? k - around : 1;
    size_t b = std::min(s.power.size(), k + around + 1);
    std::vector<double> near(s.power.begin() + static_cast<long>(a),
                             s.power.begin() + static_cast<long>(b));
    std::nth_element(near.begin(), near.begin() + static_cast<long>(near.size() / 2), near.end());
    all += s.power[k];
    // A bin belongs to a line when it has over 10 times the median power within 150 Hz either
    // side. Steady noise rarely gets there, narrow partials do.
    if (s.power[k] > 10.0 * near[near.size() / 2]) lines += s.power[k];
  }
  return all > 0.0 ? lines / all : 0.0;
}

// Uses whole windows and drops the remainder. x must hold at least win samples, so that there is a
// maximum to scale by.
std::vector<double> envelope_db(const std::vector<double>& x, size_t win) {
  std::vector<double> e;
  for (size_t i = 0; i + win <= x.size(); i += win) {
    double s = 0.0;
    for (size_t j = i; j < i + win; ++j) s += x[j] * x[j];
    e.push_back(s / static_cast<double>(win));
  }
  double top = *std::max_element(e.begin(), e.end());
  for (double& v : e) v = 10.0 * std::log10(std::max(v, 1e-12) / top);
  return e;
}

double drop_time(const std::vector<double>& x, double db, size_t win) {
  std::vector<double> e = envelope_db(x, win);
  size_t top = static_cast<size_t>(std::max_element(e.begin(), e.end()) - e.begin());
  for (size_t i = top; i < e.size(); ++i) {
    // Time runs from the start of x, not from the loudest window: with win = 20, a drop in window
    // 25 gives 0.05 s. A sound that never falls that far gets its full length.
    if (e[i] <= -db) return static_cast<double>(i * win) / kRate;
  }
  return static_cast<double>(x.size()) / kRate;
}

double pitch(const std::vector<double>& x, size_t from, size_t count, double fmin, double fmax) {
  const auto lag_min = static_cast<size_t>(kRate / fmax);
  const auto lag_max = static_cast<size_t>(kRate / fmin) + 1;
  // One lag beyond lag_max is computed as well, because the search below reads r[lag + 1].
  std::vector<double> r(lag_max + 2, 0.0);
  for (size_t lag = lag_min; lag <= lag_max + 1; ++lag) {
    double num = 0.0;
    double e1 = 0.0;
    double e2 = 0.0;
    for (size_t i = from; i + lag < from + count && i + lag < x.size(); ++i) {
      num += x[i] * x[i + lag];
      e1 += x[i] * x[i];
      e2 += x[i + lag] * x[i + lag];
    }
    // Dividing by the energy of both stretches keeps a decaying sound from favouring short lags.
    // Lags with no sample pairs or no energy score 0.
    r[lag] = (e1 > 0 && e2 > 0) ? num / std::sqrt(e1 * e2) : 0.0;
  }
  double best = *std::max_element(r.begin() + static_cast<long>(lag_min), r.end() - 1);
  // The shortest lag close to the best, so that an octave below does not win.
  for (size_t lag = lag_min + 1; lag <= lag_max; ++lag) {
    // A period of 100 samples also matches at 200; scanning upwards returns 100 Hz rather than 50.
    if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
      double a = r[lag - 1];
      double b = r[lag];
      double c = r[lag + 1];
      double d = a - 2 * b + c;
      // Places the top of a parabola through the three points between whole lags. For 0.90, 1.00,
      // 0.96 at lag 100 the shift is 0.21, giving 99.8 Hz.
      double shift = d != 0.0 ? 0.5 * (a - c) / d : 0.0;
      return kRate / (static_cast<double>(lag) + shift);
    }
  }
  return 0.0;
}

}  // namespace kittest
