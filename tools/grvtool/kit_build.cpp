/*
 * Turns a text list of sound files into a checked kit. build reads the list, parse_list makes Line
 * records of it through parse_line and tokens_of, and convert takes each sound through read_mono,
 * resample, scaling, trimming, cutting and rounding. The whole list is parsed before a sound is
 * opened, so a bad line costs no decoding. Worker threads share an atomic index and write to
 * separate Result slots; notes and the first failure are then gathered in list order, whatever the
 * timing. Failure comes back as false, with a reason in `why` where the function takes one.
 */
#include "kit_build.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace kitbuild {

namespace {

// At 10,000 samples a second, 25,000 samples read "2.50 s".
std::string seconds_text(std::size_t samples) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f s", static_cast<double>(samples) / kitfile::SAMPLE_RATE);
  return b;
}

// The tokens of a line: bare words and "quoted" ones (quoted tells which); `#` outside quotes
// ends the line.
struct Token {
  std::string text;
  bool quoted = false;
};

bool tokens_of(const std::string& line, std::vector<Token>& out, std::string& why) {
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
    } else if (c == '#') {
      // Reached only where a token would begin: the # in a bare snare#2.wav stays part of the
      // word.
      break;
    } else if (c == '"') {
      const std::size_t end = line.find('"', i + 1);
      if (end == std::string::npos) {
        why = "a double quote without its closing one";
        return false;
      }
      out.push_back({line.substr(i + 1, end - i - 1), true});
      i = end + 1;
      if (i < line.size() && line[i] != ' ' && line[i] != '\t') {
        why = "a space must follow the closing quote";
        return false;
      }
    } else {
      std::size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
      out.push_back({line.substr(i, end - i), false});
      i = end;
    }
  }
  return true;
}

// The length and digit tests come first so that stoi cannot throw. "007" gives 7; "128" passes
// them and fails the range, with `key` already overwritten.
bool parse_key(const std::string& s, int& key) {
  if (s.empty() || s.size() > 3 ||
      !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  key = std::stoi(s);
  return key <= 127;
}

bool parse_gain(std::string s, double& db) {
  // "-6" or "-6dB", as a musician writes it.
  if (s.size() > 2 && (s.back() == 'B' || s.back() == 'b') &&
      (s[s.size() - 2] == 'd' || s[s.size() - 2] == 'D')) {
    // "-6dB" becomes "-6". A lone "dB" is too short for this and is refused by stod below.
    s.resize(s.size() - 2);
  }
  if (s.empty() || s.size() > 12) return false;
  std::size_t used = 0;
  try {
    // stod stops at the first character it cannot use, so `used` is compared with the length to
    // refuse "6x". It also accepts "inf" and "nan", which isfinite turns away.
    db = std::stod(s, &used);
  } catch (const std::exception&) {
    return false;
  }
  return used == s.size() && std::isfinite(db) && std::fabs(db) <= MAX_GAIN_DB;
}

// A blank or comment line returns true with `empty` set, and `l` must then be ignored. Key, name
// and file have fixed places; options follow in any order. `l` must arrive fresh, since its option
// flags also serve to detect repeats.
bool parse_line(const std::string& text, Line& l, std::string& why, bool& empty) {
  std::vector<Token> t;
  if (!tokens_of(text, t, why)) return false;
  empty = t.empty();
  if (empty) return true;
  if (t[0].quoted || !parse_key(t[0].text, l.key)) {
    why = "the line begins with a key from 0 to 127, not \"" + t[0].text + "\"";
    return false;
  }
  if (t.size() < 2 || !t[1].quoted) {
    why = "the key is followed by the name in double quotes (KEY \"NAME\" FILE)";
    return false;
  }
  l.name = t[1].text;
  if (l.name.empty()) {
    why = "an empty name";
    return false;
  }
  if (l.name.size() > kitfile::MAX_NAME) {
    why = "the name \"" + l.name + "\" has " + std::to_string(l.name.size()) +
          " characters; a name has at most 9";
    return false;
  }
  for (const char c : l.name) {
    // Bytes from 0x80 up are negative where char is signed and above 0x7E where it is not, so both
    // halves together refuse them on either kind of platform.
    if (c < 0x20 || c > 0x7E) {
      why = "the name \"" + l.name + "\" holds a character other than plain ASCII";
      return false;
    }
  }
  if (t.size() < 3 || t[2].text.empty()) {
    why = "no sound file after the name (KEY \"NAME\" FILE)";
    return false;
  }
  l.file = t[2].text;
  for (std::size_t k = 3; k < t.size(); ++k) {
    const std::string& o = t[k].text;
    bool twice = false;
    if (!t[k].quoted && o.rfind("gain=", 0) == 0) {
      // The flag is read before it is set below, so `twice` tells of an earlier token.
      twice = l.has_gain;
      if (!parse_gain(o.substr(5), l.gain_db)) {
        why = "gain=DB takes decibels from -60 to 60, not \"" + o.substr(5) + "\"";
        return false;
      }
      l.has_gain = true;
    } else if (!t[k].quoted && o == "normalize") {
      twice = l.normalize;
      l.normalize = true;
    } else if (!t[k].quoted && o == "trim") {
      twice = l.trim;
      l.trim = true;
    } else {
      why = "\"" + o + "\" is not one of gain=DB, normalize, trim";
      return false;
    }
    if (twice) {
      why = "\"" + o + "\" given twice";
      return false;
    }
  }
  return true;
}

// The file's sound mixed to mono, as doubles in -1..1; at most MAX_INPUT_S of it.
bool read_mono(const fs::path& file, std::vector<double>& mono, int& rate, bool& longer,
               std::string& why) {
  // libsndfile wants the format field zero when opening for reading, which the empty braces give.
  SF_INFO info{};
  SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &info);
  if (sf == nullptr) {
    why = std::string("not a sound file libsndfile reads (") + sf_strerror(nullptr) + ")";
    return false;
  }
  rate = info.samplerate;
  // These bounds keep the divisions by rate and channel count valid and the chunk buffer to 4096 x
  // 1024 doubles, 32 MiB.
  if (info.channels < 1 || info.channels > 1024 || rate < 1 || rate > 1000000) {
    sf_close(sf);
    why = "a sound of " + std::to_string(info.channels) + " channels at " + std::to_string(rate) +
          " Hz";
    return false;
  }
  // Counted in frames, one sample for each channel: 2,646,000 at 44,100 Hz.
  const auto limit = static_cast<sf_count_t>(MAX_INPUT_S * rate);
  const auto channels = static_cast<std::size_t>(info.channels);
  std::vector<double> chunk(4096 * channels);
  mono.clear();
  longer = false;
  for (;;) {
    const sf_count_t want =
        std::min<sf_count_t>(4096, limit - static_cast<sf_count_t>(mono.size()));
    if (want <= 0) {
      // One frame past the limit tells a longer file from one that ends exactly there.
      longer = sf_readf_double(sf, chunk.data(), 1) > 0;
      break;
    }
    const sf_count_t got = sf_readf_double(sf, chunk.data(), want);
    if (got <= 0) break;
    for (sf_count_t f = 0; f < got; ++f) {
      double sum = 0.0;
      for (std::size_t c = 0; c < channels; ++c)
        sum += chunk[static_cast<std::size_t>(f) * channels + c];
      // Averaging keeps the mix no louder than its loudest channel: 0.5 and -0.1 give 0.2.
      mono.push_back(sum / static_cast<double>(channels));
    }
  }
  // A failed read ends the loop just as the end of the file does; only this code tells them apart,
  // and it must be fetched before sf_close frees the handle.
  const int err = sf_error(sf);
  sf_close(sf);
  if (err != SF_ERR_NO_ERROR) {
    why = std::string("cannot be read to its end (") + sf_error_number(err) + ")";
    return false;
  }
  return true;
}

// Replaces `x` in place, and leaves it untouched when it is empty or already at the kit's rate.
bool resample(std::vector<double>& x, int rate, std::string& why) {
  if (rate == static_cast<int>(kitfile::SAMPLE_RATE) || x.empty()) return true;
  const double ratio = static_cast<double>(kitfile::SAMPLE_RATE) / rate;
  // 22,050 samples at 44,100 Hz give 5,000. The buffer has 16 to spare, and the resize below drops
  // whatever lies beyond this count.
  const auto want = static_cast<std::size_t>(std::llround(static_cast<double>(x.size()) * ratio));
  std::vector<double> y(want + 16);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
  std::size_t done = 0;
  const soxr_error_t e = soxr_oneshot(rate, kitfile::SAMPLE_RATE, 1, x.data(), x.size(), nullptr,
                                      y.data(), y.size(), &done, &io, &q, nullptr);
  // soxr's error is a message string, null on success.
  if (e != nullptr) {
    why = std::string("cannot be resampled (") + e + ")";
    return false;
  }
  y.resize(std::min(done, want));
  x = std::move(y);
  return true;
}

}  // namespace

bool parse_list(const std::string& text, const std::string& where, std::vector<Line>& out,
                std::string& why) {
  out.clear();
  // A list saved by an editor that marks UTF-8 begins with the mark; it is no part of line 1.
  const std::string bom = "\xEF\xBB\xBF";
  std::istringstream in(text.rfind(bom, 0) == 0 ? text.substr(bom.size()) : text);
  std::string raw;
  for (int number = 1; std::getline(in, raw); ++number) {
    // getline splits at the newline only, so a list with CRLF endings leaves a carriage return
    // that would stick to the last token.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    Line l;
    // Blank and comment lines count too, so the number matches what an editor shows.
    l.number = number;
    bool empty = false;
    std::string reason;
    if (!parse_line(raw, l, reason, empty)) {
      why = where + ":" + std::to_string(number) + ": ";
      why += reason;
      return false;
    }
    if (empty) continue;
    for (const Line& before : out) {
      if (before.key == l.key) {
        why = where + ":" + std::to_string(number) + ": key " + std::to_string(l.key) +
              " is already \"" + before.name + "\" (line " + std::to_string(before.number) + ")";
        return false;
      }
    }
    if (out.size() >= static_cast<std::size_t>(kitfile::MAX_INSTRUMENTS)) {
      why = where + ":" + std::to_string(number) + ": a 32nd instrument; a kit holds at most 31 " +
            "(the instrument table's slots)";
      return false;
    }
    out.push_back(std::move(l));
  }
  if (out.empty()) {
    why = where + ": no instruments (lines KEY \"NAME\" FILE [gain=DB] [normalize] [trim])";
    return false;
  }
  return true;
}

// The order of steps matters: normalize with gain=-6 puts the peak 6 dB under full scale, trim
// judges the levels after scaling, and the cut comes last so that removed silence does not use up
// room. `notes` is appended to, even when a later step fails.
bool convert(const fs::path& file, const Line& line, std::vector<uint8_t>& samples,
             std::vector<std::string>& notes, std::string& why) {
  std::vector<double> x;
  int rate = 0;
  bool longer = false;
  if (!read_mono(file, x, rate, longer, why) || !resample(x, rate, why)) return false;
  if (x.empty()) {
    why = "holds no sound";
    return false;
  }
  if (line.normalize) {
    double peak = 0.0;
    for (const double v : x) peak = std::max(peak, std::fabs(v));
    if (peak > 0.0) {
      // 127/128 is the highest level 8 bits can hold: it becomes 127, stored as 255, where a peak
      // of 1.0 would be clipped. An all-zero sound skips this division.
      const double scale = (127.0 / 128.0) / peak;
      for (double& v : x) v *= scale;
    }
  }
  if (line.has_gain) {
    // Decibels to an amplitude factor: 20 gives 10, -6 about 0.5.
    const double scale = std::pow(10.0, line.gain_db / 20.0);
    for (double& v : x) v *= scale;
  }
  std::size_t from = 0;
  std::size_t to = x.size();
  // `from` and `to` bound a half-open range that shrinks from its ends only; quiet stretches
  // inside the sound stay.
  if (line.trim) {
    while (from < to && std::fabs(x[from]) < SILENCE) ++from;
    while (to > from && std::fabs(x[to - 1]) < SILENCE) --to;
    if (from == to) {
      why = "is silent throughout (below -40 dBFS): trim leaves nothing";
      return false;
    }
  }
  const std::size_t most = kitfile::max_samples(line.name.size());
  // `longer` brings a note even if trimming made the rest fit. The file's full length is then
  // unknown, so the note names the reading limit.
  if (to - from > most || longer) {
    notes.push_back((longer ? "longer than " + std::to_string(static_cast<int>(MAX_INPUT_S)) + " s"
                            : seconds_text(to - from)) +
                    ", cut to " + seconds_text(std::min(most, to - from)) +
                    " (the most a record holds)");
    to = from + std::min(most, to - from);
  }
  samples.resize(to - from);
  std::size_t clipped = 0;
  for (std::size_t i = from; i < to; ++i) {
    // Silence is stored as 128, 0.5 as 192 and -1.0 as 0.
    long v = std::lround(x[i] * 128.0);
    if (v < -128 || v > 127) {
      ++clipped;
      v = std::clamp(v, -128L, 127L);
    }
    samples[i - from] = static_cast<uint8_t>(v + 128);
  }
  if (clipped > 0) {
    notes.push_back(std::to_string(clipped) + " sample" + (clipped == 1 ? "" : "s") +
                    " clipped at full scale");
  }
  return true;
}

bool build(const fs::path& list, const std::string& where, kitfile::Kit& out,
           std::vector<std::string>& notes, std::string& why, const Resolve& resolve) {
  std::error_code ec;
  // Checked before reading, so that a huge file is never loaded into memory.
  const std::uintmax_t size = fs::file_size(list, ec);
  if (ec || size > MAX_LIST_BYTES) {
    why = where + ": " + (ec ? "cannot read" : "too large for a kit list");
    return false;
  }
  std::ifstream in(list, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) {
    why = where + ": cannot read";
    return false;
  }
  std::vector<Line> lines;
  if (!parse_list(text.str(), where, lines, why)) return false;
  const fs::path folder = list.parent_path();

  struct Result {
    std::vector<uint8_t> samples;
    std::vector<std::string> notes;
    std::string why;
    bool ok = false;
  };
  // Sized before the threads start and never resized, so each thread can fill its own slots
  // without a lock.
  std::vector<Result> results(lines.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // fetch_add gives each index to one thread alone; `next` ends past the size, once for every
    // thread.
    for (std::size_t i; (i = next.fetch_add(1)) < lines.size();) {
      const Line& l = lines[i];
      Result& r = results[i];
      const fs::path named = fs::path(l.file).is_absolute() ? fs::path(l.file) : folder / l.file;
      // `resolve` is called from several threads at once and must allow for that.
      const fs::path file = resolve ? resolve(named) : named;
      std::error_code fec;
      // The error_code overloads do not throw; an exception leaving a pool thread would end the
      // program.
      if (!fs::is_regular_file(file, fec)) {
        r.why = fs::exists(file, fec) ? "not a file" : "no such file";
      } else {
        r.ok = convert(file, l, r.samples, r.notes, r.why);
      }
    }
  };
  // hardware_concurrency may return 0, which the clamp raises to 1.
  const unsigned threads = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<std::thread> pool;
  // Counts from 1 because the calling thread works too: three lines on eight cores start two
  // threads.
  for (unsigned t = 1; t < std::min<std::size_t>(threads, lines.size()); ++t)
    pool.emplace_back(work);
  work();
  // The workers hold references to locals of this function, so all must end before the results are
  // read.
  for (std::thread& t : pool) t.join();

  // Filled in list order. On failure `out` may hold part of a kit, and `notes` those of the lines
  // before.
  out = kitfile::Kit{};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string at =
        where + ":" + std::to_string(lines[i].number) + ": " + lines[i].file + ": ";
    if (!results[i].ok) {
      why = at + results[i].why;
      return false;
    }
    for (const std::string& n : results[i].notes) notes.push_back(at + n);
    out.instruments.push_back(
        {static_cast<uint8_t>(lines[i].key), lines[i].name, std::move(results[i].samples)});
  }
  // This verdict is on the kit as a whole, so its reason carries no line number.
  if (!kitfile::check_kit(out, why)) {
    why = where + ": " + why;
    return false;
  }
  return true;
}

}  // namespace kitbuild
