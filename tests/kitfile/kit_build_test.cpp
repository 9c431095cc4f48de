// kit build's conversion of sound files, and its list's lines.
#include "kit_build.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Gives each test its own directory for the sound files it writes, and wraps kitbuild::convert for
// conversions that should succeed.
class KitBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps tests that run at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("kitbuild-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // After a failure the directory stays, so the sound files that caused it can be looked at.
    if (!HasFailure()) fs::remove_all(dir_);
  }
  // A sound file of `frames` frames, each channel given by f(frame, channel) in -1..1.
  fs::path sound(const std::string& name, int format, int rate, int channels, std::size_t frames,
                 const std::function<double(std::size_t, int)>& f) {
    fs::path p = dir_ / name;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* sf = sf_open(p.c_str(), SFM_WRITE, &info);
    // A non-fatal check, since this function returns a value; with no handle to ask,
    // sf_strerror(nullptr) gives the reason the open failed.
    EXPECT_NE(sf, nullptr) << sf_strerror(nullptr);
    std::vector<double> buf(frames * static_cast<std::size_t>(channels));
    // libsndfile takes interleaved samples: frame i of channel c goes to i * channels + c, so the
    // right channel of stereo frame 3 is at 7.
    for (std::size_t i = 0; i < frames; ++i)
      for (int c = 0; c < channels; ++c) buf[i * static_cast<std::size_t>(channels) + c] = f(i, c);
    // The count is in frames, not samples. The file must be closed before it is converted, as
    // closing flushes the data and completes the header.
    sf_writef_double(sf, buf.data(), static_cast<sf_count_t>(frames));
    sf_close(sf);
    return p;
  }
  // Converts with the line's options, expects success and returns the bytes. The notes are handed
  // back only to a caller that asks for them, so a test not interested in them can leave the
  // argument out.
  Bytes convert(const fs::path& file, kitbuild::Line l = {},
                std::vector<std::string>* notes = nullptr) {
    // Most tests do not care about the name, so they get one here. The cut-length test sets its
    // own, because the name's length changes how many samples fit.
    if (l.name.empty()) l.name = "Test";
    Bytes out;
    std::vector<std::string> n;
    std::string why;
    EXPECT_TRUE(kitbuild::convert(file, l, out, n, why)) << why;
    if (notes) *notes = n;
    return out;
  }
  fs::path dir_;
};

// The largest distance from the midpoint. The range is lopsided: byte 255 is 127 away but byte 0
// is 128, so a result of 128 means the lowest value was reached.
int peak(const Bytes& b) {
  int p = 0;
  for (uint8_t v : b) p = std::max(p, std::abs(v - 128));
  return p;
}

TEST_F(KitBuild, EightBitMonoAtTenKilohertzPassesThroughUnchanged) {
  // An odd length on purpose: RIFF pads such a chunk with one byte, which must not come out as a
  // 3002nd sample.
  Bytes want(3001);
  // A fixed seed makes the same bytes on every run; the three set by hand make sure both extremes
  // and the midpoint are among them.
  std::mt19937 rng(7);
  for (uint8_t& v : want) v = static_cast<uint8_t>(rng());
  want[0] = 0;
  want[1] = 255;
  want[2] = 128;
  const fs::path p = dir_ / "u8.wav";
  {
    SF_INFO info{};
    info.samplerate = 10000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    SNDFILE* sf = sf_open(p.c_str(), SFM_WRITE, &info);
    ASSERT_NE(sf, nullptr);
    // Writes the bytes as they stand, with no conversion from double that could alter them before
    // the comparison.
    sf_write_raw(sf, want.data(), static_cast<sf_count_t>(want.size()));
    sf_close(sf);
  }
  EXPECT_EQ(convert(p), want);
}

TEST_F(KitBuild, StereoSineAt44100IsMixedResampledAndKeepsItsPitch) {
  const double pi = std::acos(-1.0);
  // Left and right in phase: the mono mix is the sine itself at 0.5.
  const fs::path p =
      sound("sine.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100,
            [&](std::size_t i, int) { return 0.5 * std::sin(2 * pi * 440 * i / 44100.0); });
  const Bytes s = convert(p);
  // 44100 frames are one second, hence 10000 samples at the kit's rate. An amplitude of 0.5 is 64
  // steps of 128.
  EXPECT_EQ(s.size(), 10000u);
  EXPECT_NEAR(peak(s), 64, 1);
  // Counts changes of side around 128. A sine crosses twice a cycle, so one second of 440 Hz gives
  // about 880; the tolerance of 4 allows for the ends.
  int crossings = 0;
  for (std::size_t i = 1; i < s.size(); ++i) crossings += (s[i - 1] < 128) != (s[i] < 128);
  EXPECT_NEAR(crossings, 880, 4);
  // Channels of opposite sign cancel in the mix.
  const fs::path q = sound("anti.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 4800,
                           [&](std::size_t i, int c) {
                             const double v = 0.5 * std::sin(2 * pi * 300 * i / 48000.0);
                             return c == 0 ? v : -v;
                           });
  EXPECT_LE(peak(convert(q)), 1);
}

TEST_F(KitBuild, NormalizeGainAndTrim) {
  const double pi = std::acos(-1.0);
  // 0.1 s of silence, 0.2 s of a quiet tone, 0.1 s of a tail at -50 dBFS, at the kit's rate.
  auto f = [&](std::size_t i, int) {
    if (i < 1000) return 0.0;
    // The phase of 0.3 makes the tone's first sample 0.1 * sin(0.3), about 0.03 or -31 dBFS, so it
    // already lies above -40 dBFS and trimming can start exactly at frame 1000.
    if (i < 3000) return 0.1 * std::sin(2 * pi * 500 * i / 10000.0 + 0.3);
    // 0.003 is about -50 dBFS: not silent, yet below the trim level, so the tail has to go
    // although its samples are not zero.
    return 0.003;
  };
  const fs::path p = sound("quiet.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 10000, 1, 4000, f);
  const Bytes plain = convert(p);
  ASSERT_EQ(plain.size(), 4000u);
  EXPECT_NEAR(peak(plain), 13, 1);
  kitbuild::Line l;
  l.normalize = true;
  EXPECT_EQ(peak(convert(p, l)), 127);
  l.has_gain = true;
  // -6.0206 dB is a factor of 0.5. Applied on top of normalizing, it brings the peak of 127 to
  // about 64, which shows that the gain is not undone by the normalizing.
  l.gain_db = -6.0206;
  EXPECT_NEAR(peak(convert(p, l)), 64, 1);
  kitbuild::Line t;
  t.trim = true;
  const Bytes trimmed = convert(p, t);
  // The tone lasts 2000 frames, but its samples near a zero crossing are below the trim level. The
  // very last one is about 0.0014, so the result may end slightly short.
  EXPECT_NEAR(static_cast<double>(trimmed.size()), 2000.0, 4.0);
  // From the tone's first sample to its last above -40 dBFS.
  EXPECT_EQ(trimmed,
            Bytes(plain.begin() + 1000, plain.begin() + 1000 + static_cast<long>(trimmed.size())));
  // Gain that passes full scale clips, and says so.
  kitbuild::Line loud;
  loud.has_gain = true;
  // 30 dB is a factor of about 31.6, which takes the tone's 0.1 to about 3.2, well past full
  // scale; the lowest samples then stop at byte 0, a peak of 128.
  loud.gain_db = 30;
  std::vector<std::string> notes;
  EXPECT_EQ(peak(convert(p, loud, &notes)), 128);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("clipped at full scale"), std::string::npos) << notes[0];
  // Nothing but silence: trim leaves nothing.
  const fs::path s = sound("silent.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 22050, 1, 2000,
                           [](std::size_t, int) { return 0.0; });
  Bytes out;
  std::string why;
  // Called directly rather than through the fixture's helper, which would count the refusal as a
  // failure.
  EXPECT_FALSE(kitbuild::convert(s, t, out, notes, why));
  EXPECT_NE(why.find("trim leaves nothing"), std::string::npos) << why;
}

TEST_F(KitBuild, ARecordingTooLongForARecordIsCutAndSaysSo) {
  const fs::path p = sound("long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 10000, 1, 80000,
                           [](std::size_t i, int) { return (i % 50) < 25 ? 0.5 : -0.5; });
  kitbuild::Line l;
  l.name = "123456789";
  std::vector<std::string> notes;
  // A record's 16-bit length, 65535, also covers the name, its NUL and 33 bytes of voice file:
  // 65535 - 9 - 1 - 33 = 65492. The one-letter name below frees eight more bytes, giving 65500.
  EXPECT_EQ(convert(p, l, &notes).size(), 65492u);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "8.00 s, cut to 6.55 s (the most a record holds)");
  l.name = "A";
  EXPECT_EQ(convert(p, l).size(), 65500u);
}

TEST(KitList, LinesAreReadAndEveryErrorNamesItsLine) {
  std::vector<kitbuild::Line> lines;
  std::string why;
  ASSERT_TRUE(
      kitbuild::parse_list("# a kit\n\n36 \"Kick #1\" kick.wav   # the big one\r\n38 \"My Snare\" "
                           "\"snare 1.flac\" gain=-3.5 "
                           "normalize trim\n",
                           "l.txt", lines, why))
      << why;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].number, 3);
  EXPECT_EQ(lines[0].name, "Kick #1");  // a # inside quotes is the name's
  EXPECT_EQ(lines[0].file, "kick.wav");
  EXPECT_FALSE(lines[0].trim);
  EXPECT_EQ(lines[1].name, "My Snare");
  EXPECT_EQ(lines[1].file, "snare 1.flac");
  EXPECT_DOUBLE_EQ(lines[1].gain_db, -3.5);
  EXPECT_TRUE(lines[1].normalize && lines[1].trim && lines[1].has_gain);
  // The mark an editor puts before UTF-8 text, and decibels written with their unit.
  ASSERT_TRUE(
      kitbuild::parse_list("\xEF\xBB\xBF"
                           "36 \"K\" k.wav gain=+3dB\n40 \"S\" s.wav gain=-1.5db\n",
                           "l.txt", lines, why))
      << why;
  // Index 0 now holds this second list's first entry: a successful parse replaces what the vector
  // held before.
  EXPECT_DOUBLE_EQ(lines[0].gain_db, 3.0);
  EXPECT_DOUBLE_EQ(lines[1].gain_db, -1.5);

  struct Case {
    std::string list;
    const char* error;
  };
  // The 32 lines have keys 0 to 31, all different, so the only thing wrong with this list is the
  // count.
  std::string many;
  for (int k = 0; k < 32; ++k)
    many += std::to_string(k) + " \"I" + std::to_string(k) + "\" a.wav\n";
  // clang-format off
  const Case cases[] = {
    {"",                                        "l.txt: no instruments"},
    {"# only\n",                                "l.txt: no instruments"},
    {"128 \"X\" a.wav\n",                       "l.txt:1: the line begins with a key from 0 to 127, not \"128\""},
    {"\n-1 \"X\" a.wav\n",                      "l.txt:2: the line begins with a key from 0 to 127"},
    {"36 Kick a.wav\n",                         "l.txt:1: the key is followed by the name in double quotes"},
    {"36 \"Kick a.wav\n",                       "l.txt:1: a double quote without its closing one"},
    {"36 \"Kick\"\n",                           "l.txt:1: no sound file after the name"},
    {"36 \"\" a.wav\n",                         "l.txt:1: an empty name"},
    {"36 \"Bass Drum\" a.wav\n36 \"0123456789\" a.wav\n", "l.txt:2: the name \"0123456789\" has 10 characters; a name has at most 9"},
    {"36 \"Caf\xc3\xa9\" a.wav\n",              "l.txt:1: the name \"Caf\xc3\xa9\" holds a character other than plain ASCII"},
    {"36 \"A\" a.wav loud\n",                   "l.txt:1: \"loud\" is not one of gain=DB, normalize, trim"},
    {"36 \"A\" a.wav gain=x\n",                 "l.txt:1: gain=DB takes decibels from -60 to 60, not \"x\""},
    {"36 \"A\" a.wav gain=61\n",                "l.txt:1: gain=DB takes decibels from -60 to 60"},
    {"36 \"A\" a.wav trim trim\n",              "l.txt:1: \"trim\" given twice"},
    {"36 \"A\" a.wav\n# x\n36 \"B\" b.wav\n",   "l.txt:3: key 36 is already \"A\" (line 1)"},
    {many,                                      "l.txt:32: a 32nd instrument; a kit holds at most 31"},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_FALSE(kitbuild::parse_list(c.list, "l.txt", lines, why)) << c.list;
    // rfind from position 0 matches only at the start, so an entry in the table may leave off the
    // end of a message but must have its source name and line number right.
    EXPECT_EQ(why.rfind(c.error, 0), 0u) << c.list << " -> " << why;
  }
}

}  // namespace
