// The page's WAV and MIDI buttons held against grvtool: for a stored drum file, the MIDI file
// the page hands over is grvtool midi's byte for byte, the WAV grvtool render --rate 48000
// --format s16 --tail's to one step in every sample; an empty song is refused with grvtool's
// own reason; a long render shows how far it has come while the page goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "e2e_run.h"
#include "kit_bytes.h"
#include "page_fixture.h"

namespace web_test {
namespace {

using e2e::make_grv;
using e2e::Pattern;
using e2e::SongLine;

// A 16-bit PCM WAV file as its chunks say: the format, and the samples.
struct Wav16 {
  bool ok = false;
  std::string why;
  int format = 0, channels = 0, bits = 0;
  uint32_t rate = 0, byte_rate = 0;
  int block = 0;
  std::vector<std::string> chunks;  // the chunks' ids in their order
  std::vector<int16_t> samples;
};

uint32_t le32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
int le16(const uint8_t* p) {
  return p[0] | (p[1] << 8);
}

Wav16 read_wav16(const fs::path& file) {
  Wav16 w;
  const std::vector<uint8_t> b = bytes_of(file);
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
      std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    w.why = file.string() + ": not a RIFF WAVE file";
    return w;
  }
  if (le32(b.data() + 4) != b.size() - 8) {
    w.why = "the RIFF length is not the file's";
    return w;
  }
  bool fmt = false, data = false;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id(reinterpret_cast<const char*>(b.data() + at), 4);
    const uint32_t len = le32(b.data() + at + 4);
    if (at + 8 + len > b.size()) {
      w.why = "chunk " + id + " runs past the end";
      return w;
    }
    const uint8_t* p = b.data() + at + 8;
    w.chunks.push_back(id);
    if (id == "fmt " && len >= 16) {
      w.format = le16(p);
      w.channels = le16(p + 2);
      w.rate = le32(p + 4);
      w.byte_rate = le32(p + 8);
      w.block = le16(p + 12);
      w.bits = le16(p + 14);
      fmt = true;
    } else if (id == "data") {
      w.samples.resize(len / 2);
      for (std::size_t i = 0; i < w.samples.size(); ++i) {
        w.samples[i] = static_cast<int16_t>(le16(p + 2 * i));
      }
      data = true;
    }
    at += 8 + len + (len & 1);
  }
  w.ok = fmt && data;
  if (!w.ok) w.why = "no fmt or no data chunk";
  return w;
}

// The page's WAV against grvtool's: the same header, every sample within one step.
void same_wav(const fs::path& web, const fs::path& desk, const std::string& what) {
  SCOPED_TRACE(what);
  const Wav16 a = read_wav16(web), b = read_wav16(desk);
  ASSERT_TRUE(a.ok) << a.why;
  ASSERT_TRUE(b.ok) << b.why;
  EXPECT_EQ(a.chunks, b.chunks);
  EXPECT_EQ(a.format, b.format);
  EXPECT_EQ(a.channels, b.channels);
  EXPECT_EQ(a.rate, 48000u);
  EXPECT_EQ(a.rate, b.rate);
  EXPECT_EQ(a.byte_rate, b.byte_rate);
  EXPECT_EQ(a.block, b.block);
  EXPECT_EQ(a.bits, 16);
  EXPECT_EQ(a.bits, b.bits);
  EXPECT_EQ(bytes_of(web).size(), bytes_of(desk).size());
  ASSERT_EQ(a.samples.size(), b.samples.size());
  std::size_t off = 0, first = 0;
  int most = 0;
  for (std::size_t i = 0; i < a.samples.size(); ++i) {
    const int d = std::abs(a.samples[i] - b.samples[i]);
    if (d > 1 && off++ == 0) first = i;
    most = std::max(most, d);
  }
  EXPECT_EQ(off, 0u) << "samples more than one step apart, the first at " << first << ", the most "
                     << most;
  // Sound, not silence, was compared.
  int peak = 0;
  for (const int16_t s : b.samples) peak = std::max(peak, std::abs(int{s}));
  EXPECT_GT(peak, 1000);
}

class PageExports : public app_test::GrovikTest {
 protected:
  void SetUp() override {
    std::string why;
    if (!page_ready(why)) GTEST_SKIP() << why;
    dir = app_test::fresh_dir();
  }
  e2e::Outcome grvtool(const std::vector<std::string>& args) const {
    return e2e::grvtool(dir, args);
  }
  fs::path dir;
};

// A beat of the user's own: two patterns, a song that plays them in turn.
std::vector<uint8_t> user_beat(int lines, int tempo) {
  const Pattern a{
      "Door In", 4, {{0, 35, 127}, {4, 38, 100}, {8, 35, 90}, {12, 38, 127}, {14, 42, 60}}};
  const Pattern b{"Door Out", 3, {{0, 36, 110}, {3, 42, 70}, {6, 40, 127}, {9, 49, 127}}};
  std::vector<SongLine> song(static_cast<std::size_t>(lines));
  for (std::size_t i = 0; i < song.size(); ++i) song[i].param = 1 + static_cast<int>(i % 2);
  return make_grv("Web Door", tempo, {{"REST", 4, {}}, a, b}, song);
}

TEST_F(PageExports, MidiAndWavAreGrvtoolsForABuiltInProgramAndAUserFile) {
  ASSERT_EQ(grvtool({"builtin", "intro", "INTRO.GRV"}).status, 0);
  e2e::write_file(dir / "MYBEAT.GRV", user_beat(4, 132));
  Plan plan;
  plan.open("").until("grovik.folder.ready").upload({"INTRO.GRV", "MYBEAT.GRV"});
  const std::vector<std::string> files{"INTRO.GRV", "MYBEAT.GRV"};
  std::vector<std::string> steps;
  for (const std::string& f : files) {
    for (const char* kind : {"midi", "wav"}) {
      plan.exported(f, kind);
      steps.push_back(plan.last());
    }
  }
  const PageRun web = run_page(plan, dir);
  ASSERT_EQ(web.status, 0) << web.output;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& f = files[i];
    const std::string stem = f.substr(0, f.size() - 4);
    SCOPED_TRACE(f);
    EXPECT_EQ(web.result["steps." + steps[2 * i] + ".ok"], "true");
    EXPECT_EQ(web.result["steps." + steps[2 * i + 1] + ".ok"], "true")
        << web.result["steps." + steps[2 * i + 1] + ".message"];
    const e2e::Outcome midi = grvtool({"midi", f, stem + "-desk.mid"});
    ASSERT_EQ(midi.status, 0) << midi.errors;
    const std::vector<uint8_t> page_midi = bytes_of(web.file("downloads/" + stem + ".mid"));
    EXPECT_FALSE(page_midi.empty());
    EXPECT_EQ(page_midi, bytes_of(dir / (stem + "-desk.mid")));
    const e2e::Outcome wav =
        grvtool({"render", f, stem + "-desk.wav", "--rate", "48000", "--format", "s16", "--tail"});
    ASSERT_EQ(wav.status, 0) << wav.errors;
    same_wav(web.file("downloads/" + stem + ".wav"), dir / (stem + "-desk.wav"), f);
  }
}

TEST_F(PageExports, WithAKitChosenTheFilesAreGrvtoolsWithThatKit) {
  e2e::write_file(dir / "MYBEAT.GRV", user_beat(2, 120));
  e2e::write_file(dir / "MY.KIT", test_kit::make_kit({{35, "Thud", test_kit::tone(900, 40)},
                                                      {38, "Snap", test_kit::tone(400, 8)}}));
  Plan plan;
  plan.open("").until("grovik.folder.ready").upload({"MYBEAT.GRV", "MY.KIT"});
  plan.eval("window.firstVisit = true; const k = document.getElementById('kit');" +
            std::string(" k.value = 'MY.KIT'; k.dispatchEvent(new Event('change')); true"));
  plan.until("!window.firstVisit && window.grovik && grovik.folder.ready", 20000);
  plan.exported("MYBEAT.GRV", "midi");
  const std::string midi = plan.last();
  plan.exported("MYBEAT.GRV", "wav");
  const std::string wav = plan.last();
  const PageRun web = run_page(plan, dir);
  ASSERT_EQ(web.status, 0) << web.output;
  EXPECT_EQ(web.result["steps." + midi + ".ok"], "true");
  EXPECT_EQ(web.result["steps." + wav + ".ok"], "true") << web.result["steps." + wav + ".message"];
  ASSERT_EQ(grvtool({"midi", "MYBEAT.GRV", "kit-desk.mid", "--kit", "MY.KIT"}).status, 0);
  ASSERT_EQ(grvtool({"midi", "MYBEAT.GRV", "builtin-desk.mid"}).status, 0);
  const std::vector<uint8_t> page_midi = bytes_of(web.file("downloads/MYBEAT.mid"));
  EXPECT_EQ(page_midi, bytes_of(dir / "kit-desk.mid"));
  // The kit lacks keys the beat uses: its file is not the built-in kit's.
  EXPECT_NE(page_midi, bytes_of(dir / "builtin-desk.mid"));
  ASSERT_EQ(grvtool({"render", "MYBEAT.GRV", "kit-desk.wav", "--rate", "48000", "--format", "s16",
                     "--tail", "--kit", "MY.KIT"})
                .status,
            0);
  same_wav(web.file("downloads/MYBEAT.wav"), dir / "kit-desk.wav", "MYBEAT.GRV with MY.KIT");
}

TEST_F(PageExports, AnEmptySongIsRefusedWithGrvtoolsReason) {
  // The built-in default program has patterns and no song.
  ASSERT_EQ(grvtool({"builtin", "default", "DEFAULT.GRV"}).status, 0);
  const e2e::Outcome desk = grvtool({"midi", "DEFAULT.GRV", "x.mid"});
  ASSERT_EQ(desk.status, 1);
  std::string reason = desk.errors;
  ASSERT_EQ(reason.rfind("grvtool: ", 0), 0u) << reason;
  reason = reason.substr(9);
  while (!reason.empty() && reason.back() == '\n') reason.pop_back();
  EXPECT_NE(reason.find("the song is empty"), std::string::npos) << reason;

  Plan plan;
  plan.open("").until("grovik.folder.ready").upload({"DEFAULT.GRV"});
  plan.exported("DEFAULT.GRV", "midi");
  const std::string midi = plan.last();
  plan.exported("DEFAULT.GRV", "wav");
  const std::string wav = plan.last();
  const PageRun web = run_page(plan, dir);
  ASSERT_EQ(web.status, 0) << web.output;
  for (const auto& [step, kind] : {std::pair{midi, "MIDI"}, std::pair{wav, "WAV"}}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(web.result["steps." + step + ".ok"], "false");
    EXPECT_EQ(web.result["steps." + step + ".line"],
              std::string("DEFAULT.GRV: no ") + kind + " file: " + reason);
  }
  EXPECT_FALSE(fs::exists(web.file("downloads/DEFAULT.mid")));
  EXPECT_FALSE(fs::exists(web.file("downloads/DEFAULT.wav")));
}

TEST_F(PageExports, ALongRenderShowsHowFarItHasComeAndThePageGoesOn) {
  // About three minutes of sound at 50 beats a minute: 17 MB.
  e2e::write_file(dir / "LONG.GRV", user_beat(40, 50));
  Plan plan;
  plan.open("").until("grovik.folder.ready").upload({"LONG.GRV"});
  // Beyond what the page holds (made smaller here) it is refused, with the render's length.
  plan.until("(grovikExports.mostWavMB = 16) > 0");
  plan.exported("LONG.GRV", "wav");
  const std::string refused = plan.last();
  plan.until("(grovikExports.mostWavMB = 256) > 0");
  plan.exported("LONG.GRV", "wav");
  const std::string step = plan.last();
  const PageRun web = run_page(plan, dir);
  ASSERT_EQ(web.status, 0) << web.output;
  EXPECT_EQ(web.result["steps." + refused + ".ok"], "false");
  const std::string line = web.result["steps." + refused + ".line"];
  const std::string head = "LONG.GRV: no WAV file: LONG.wav: the render would be ";
  ASSERT_EQ(line.rfind(head, 0), 0u) << line;
  EXPECT_NE(line.find("; the page makes WAV files of up to 16 MB (grvtool render makes longer "
                      "ones)"),
            std::string::npos)
      << line;
  const long would_be = std::strtol(line.c_str() + head.size(), nullptr, 10);
  EXPECT_EQ(web.result["steps." + step + ".ok"], "true");
  EXPECT_GE(web.result.number("steps." + step + ".progress"), 3)
      << "the progress line was shown too seldom";
  // The page kept its turns: had the render held it up, its longest wait would be the render's
  // whole time.
  const double ms = web.result.number("steps." + step + ".ms");
  EXPECT_LT(web.result.number("steps." + step + ".stallMs"), std::max(250.0, ms / 2))
      << "the render took " << ms << " ms";
  const e2e::Outcome wav = grvtool(
      {"render", "LONG.GRV", "LONG-desk.wav", "--rate", "48000", "--format", "s16", "--tail"});
  ASSERT_EQ(wav.status, 0) << wav.errors;
  same_wav(web.file("downloads/LONG.wav"), dir / "LONG-desk.wav", "LONG.GRV");
  // The refusal's length is the sound's before its ring-out (of at most 65,535 frames at the
  // kit's rate).
  const long frames = static_cast<long>(bytes_of(dir / "LONG-desk.wav").size() - 44) / 2;
  EXPECT_LE(would_be, frames);
  EXPECT_GE(would_be, frames - 65535 * 48 / 10);
}

}  // namespace
}  // namespace web_test
