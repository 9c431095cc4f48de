// grvtool play on the scripted host, heard through GROVIK_CAPTURE, against grvtool render of the
// same program and choices: the card's DMA path, its page splits and its stereo lead-in must
// lose, repeat or swap nothing.
#include <gtest/gtest.h>

#include <cstring>

#include "e2e_run.h"
#include "kit_bytes.h"

namespace e2e {
namespace {

// Long enough for every program here to play out before the script ends.
const char* const PLAY_OUT = "wait 600000\n";

// The set-up's own DMA test plays a byte or so before the program starts: silent frames.
constexpr std::size_t SETUP_FRAMES_MAX = 4;

// Patterns of every resolution at a tempo that gives slices of uneven lengths, a key the kit
// lacks, and a song line that is not played.
std::vector<uint8_t> hand_made_song() {
  Pattern rest{"REST", 4, {}};
  Pattern four{"Four",
               4,
               {{0, 35, 127},
                {2, 42, 90},
                {4, 38, 110},
                {6, 42, 90},
                {8, 35, 127},
                {10, 42, 60},
                {12, 38, 120},
                {14, 46, 100},
                {15, 42, 127}}};
  Pattern trip{"Trip",
               3,
               {{0, 35, 127},
                {1, 42, 70},
                {2, 42, 70},
                {3, 38, 100},
                {6, 35, 127},
                {9, 38, 127},
                {11, 46, 127}}};
  Pattern half{"Half", 2, {{0, 55, 127}, {0, 35, 127}, {2, 36, 127}, {4, 38, 127}, {7, 42, 40}}};
  return make_grv("Hand made", 137, {rest, four, trip, half},
                  {{0, 1}, {0, 2}, {1, 3}, {0, 3}, {0, 1}});
}

// Settings as GROVIK.CFG holds them: stereo on, eight voices, every instrument somewhere else.
std::vector<uint8_t> hand_made_settings() {
  std::vector<uint8_t> c(616, 0);
  std::memcpy(c.data(), "GRCFG", 6);
  c[6] = 1;     // version
  c[88] = 127;  // main volume
  c[90] = 1;    // stereo
  c[92] = 8;    // voices
  c[94] = 100;  // tempo
  for (int key = 0; key < 128; ++key) {
    c[104 + key] = static_cast<uint8_t>(64 + key % 64);
    c[232 + key] = static_cast<uint8_t>(key % 9);
  }
  return c;
}

class Play : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / "mine.grv", hand_made_song());
    write_file(dir / "stereo.cfg", hand_made_settings());
    write_file(dir / "mine.KIT", test_kit::make_kit({{42, "Tick", test_kit::tone(400, 4)},
                                                     {38, "Crack", test_kit::tone(3000, 30)}}));
  }

  Wav render(const std::string& in, const std::vector<std::string>& options) {
    std::vector<std::string> args{"render", in, "rendered.wav"};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome o = grvtool(dir.path(), args);
    EXPECT_EQ(o.status, 0) << o.errors;
    Wav w;
    EXPECT_TRUE(read_wav(dir / "rendered.wav", w));
    return w;
  }

  Outcome play(const std::string& in, const std::vector<std::string>& options,
               const std::string& script, std::map<std::string, std::string> env = {},
               int timeout_s = 120) {
    write_file(dir / "script.txt", std::vector<uint8_t>(script.begin(), script.end()));
    fs::remove(dir / "played.wav");
    env["GROVIK_SCRIPT"] = (dir / "script.txt").string();
    env["GROVIK_CAPTURE"] = (dir / "played.wav").string();
    std::vector<std::string> args{"play", in};
    args.insert(args.end(), options.begin(), options.end());
    return grvtool(dir.path(), args, env, timeout_s);
  }

  Wav captured() {
    Wav w;
    EXPECT_TRUE(read_wav(dir / "played.wav", w));
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 10000);
    return w;
  }

  RunDir dir;
};

// The frames after the set-up's few silent ones equal `rendered` from its start, for `heard`
// frames (all of them when 0); returns how many set-up frames came first, or -1.
int played_from_start(const std::vector<Frame>& cap, const std::vector<Frame>& rendered,
                      bool whole) {
  for (std::size_t lead = 0; lead <= SETUP_FRAMES_MAX && lead <= cap.size(); ++lead) {
    const std::size_t n = cap.size() - lead;
    if (whole ? n != rendered.size() : n > rendered.size()) {
      continue;
    }
    bool silent = true;
    for (std::size_t i = 0; i < lead; ++i) {
      silent = silent && cap[i] == Frame{};
    }
    if (silent &&
        std::equal(cap.begin() + static_cast<std::ptrdiff_t>(lead), cap.end(), rendered.begin())) {
      return static_cast<int>(lead);
    }
  }
  return -1;
}

// Where the capture first departs from the rendered file, for the failure message.
std::string first_difference(const std::vector<Frame>& cap, const std::vector<Frame>& rendered) {
  const std::size_t lead = cap.size() > rendered.size() ? cap.size() - rendered.size() : 0;
  for (std::size_t i = 0; i < rendered.size(); ++i) {
    if (lead + i >= cap.size()) {
      return "capture ends at rendered frame " + std::to_string(i);
    }
    const Frame a = cap[lead + i], b = rendered[i];
    if (!(a == b)) {
      return "rendered frame " + std::to_string(i) + ": played L" + std::to_string(a.left) + " R" +
             std::to_string(a.right) + ", rendered L" + std::to_string(b.left) + " R" +
             std::to_string(b.right);
    }
  }
  return "capture " + std::to_string(cap.size()) + " frames, rendered " +
         std::to_string(rendered.size());
}

TEST_F(Play, HeardAsRenderedForSongsPatternsLoopsMonoAndStereo) {
  struct Case {
    const char* what;
    const char* in;
    std::vector<std::string> options;
  };
  // clang-format off
  const Case cases[] = {
    {"built-in song, mono",            "builtin:intro",   {}},
    {"built-in song, stereo",          "builtin:intro",   {"--stereo"}},
    {"built-in pattern, mono",         "builtin:default", {"--pattern", "17"}},
    {"built-in pattern looped, stereo","builtin:default", {"--pattern", "5", "--loops", "3", "--stereo"}},
    {"hand-made song looped, mono",    "mine.grv",        {"--loops", "2"}},
    {"hand-made song, stereo",         "mine.grv",        {"--stereo"}},
    {"hand-made triplets looped",      "mine.grv",        {"--pattern", "2", "--loops", "4"}},
    {"settings file: stereo, pans",    "mine.grv",        {"--config", "stereo.cfg"}},
    {"a kit of its own, stereo",       "builtin:default", {"--pattern", "4", "--stereo", "--kit", "mine.KIT"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Wav r = render(c.in, c.options);
    ASSERT_GT(r.frames(), 10000u);
    const Outcome o = play(c.in, c.options, PLAY_OUT);
    EXPECT_EQ(o.status, 0) << o.errors;
    EXPECT_NE(o.output.find(": played to the end after"), std::string::npos) << o.output;
    EXPECT_NE(o.output.find(", 0 audio gaps"), std::string::npos) << o.output;
    const Wav p = captured();
    const auto cap = speaker_frames(p), want = speaker_frames(r);
    EXPECT_GE(played_from_start(cap, want, true), 0) << first_difference(cap, want);
  }
}

TEST_F(Play, LeavesNoSettingsFileWhereItWasStarted) {
  // The kernel keeps its settings in DOS's current directory, a scratch one; here and in the
  // host's own current directory nothing is written, with or without --config.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--config", "stereo.cfg"}}) {
    const Outcome o =
        play("builtin:intro", options, "wait 200\nkey Escape\n" + std::string(PLAY_OUT));
    EXPECT_EQ(o.status, 0) << o.errors;
    EXPECT_FALSE(fs::exists(dir / "GROVIK.CFG"));
    EXPECT_FALSE(fs::exists(dir / "GROVIK.$$$"));
  }
}

TEST_F(Play, StereoComesOutRightFirstLeftSecond) {
  // Pans far to one side make a swap of the channels show: the kick on the right only.
  std::vector<uint8_t> c = hand_made_settings();
  for (int key = 0; key < 128; ++key) {
    c[232 + key] = 0;
  }
  c[232 + 35] = 8;
  write_file(dir / "kick-right.cfg", c);
  write_file(dir / "kick.grv",
             make_grv("Kick", 100, {{"REST", 4, {}}, {"K", 4, {{0, 35, 127}}}}, {{0, 1}}));
  const Outcome o = play("kick.grv", {"--config", "kick-right.cfg"}, PLAY_OUT);
  ASSERT_EQ(o.status, 0) << o.errors;
  const auto cap = speaker_frames(captured());
  std::size_t loud_right = 0, loud_left = 0;
  for (const Frame& f : cap) {
    loud_right += f.right != 0x80;
    loud_left += f.left != 0x80;
  }
  EXPECT_GT(loud_right, 1000u);
  EXPECT_EQ(loud_left, 0u);
}

TEST_F(Play, CardWithoutMixerPlaysStereoAsMono) {
  const Wav mono = render("mine.grv", {});
  const Outcome o = play("mine.grv", {"--stereo"}, PLAY_OUT,
                         {{"GROVIK_CARD", "A220 I5 D1 T1"}, {"BLASTER", "A220 I5 D1 T1"}});
  EXPECT_EQ(o.status, 0) << o.errors;
  EXPECT_NE(o.errors.find("the card has no stereo; playing in mono"), std::string::npos);
  const auto cap = speaker_frames(captured()), want = speaker_frames(mono);
  EXPECT_GE(played_from_start(cap, want, true), 0) << first_difference(cap, want);
}

TEST_F(Play, EscapeStopsWithWhatTheCardHeldPlayedOut) {
  const Wav r = render("builtin:intro", {});
  const Outcome o = play("builtin:intro", {}, "wait 1000\nkey Escape\n" + std::string(PLAY_OUT));
  EXPECT_EQ(o.status, 0) << o.errors;
  EXPECT_NE(o.output.find("builtin:intro: stopped by Escape after"), std::string::npos) << o.output;
  const auto cap = speaker_frames(captured()), want = speaker_frames(r);
  const int lead = played_from_start(cap, want, false);
  ASSERT_GE(lead, 0) << first_difference(cap, want);
  // Up to the key, then at most the block playing and the one waiting (0.15 s each here).
  const std::size_t heard = cap.size() - static_cast<std::size_t>(lead);
  EXPECT_GE(heard, 10000u);
  EXPECT_LE(heard, 10000u + 400u + 3u * 1500u);
}

TEST_F(Play, AnEscapeAsTheScriptEndsStillEndsTheRun) {
  // The script's end closes the window, after which an Escape is always waiting, while the card
  // still holds blocks to play out.
  const Outcome o = play("builtin:intro", {}, "wait 1000\nkey Escape\n");
  EXPECT_EQ(o.status, 0) << o.errors;
  EXPECT_NE(o.output.find("builtin:intro: stopped by Escape after"), std::string::npos) << o.output;
}

TEST_F(Play, AScriptThatEndsEarlyStillEndsTheRun) {
  // The window counts as closed before the card has played out: from then on an Escape is
  // always waiting, and the clock must still move while play waits for the card.
  for (const char* script : {"wait 200\nkey Escape\n", "wait 200\n", ""}) {
    SCOPED_TRACE(script);
    const Outcome o = play("builtin:intro", {}, script, {}, 30);
    EXPECT_EQ(o.status, 0) << o.errors;
    EXPECT_NE(o.output.find("builtin:intro: stopped by Escape after"), std::string::npos)
        << o.output;
    EXPECT_NE(o.output.find(", 0 audio gaps"), std::string::npos) << o.output;
  }
}

TEST_F(Play, SetUpFailureIsReportedWithTheSoundLayersText) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* message;
  };
  // clang-format off
  const Case cases[] = {
    {{{"GROVIK_CARD", "none"}},        "Sound Blaster Card not found or wrong I/O settings."},
    {{{"BLASTER", "A220 I7 D1 T4"}},   "Error with interrupt vector, check setup."},
    {{{"BLASTER", "A220 I5 D3 T4"}},   "Error on DMA channel, check setup."},
    {{{"BLASTER", "I5 D1"}},           "Missing or invalid DOS command, SET BLASTER=..."},
    {{{"SOUND", "C:\\NOWHERE"}},       "Can't find CT-VOICE.DRV in C:\\NOWHERE (from SET SOUND=)"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Outcome o = play("builtin:intro", {}, PLAY_OUT, c.env);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.output, "Sound Blaster Error: " + std::string(c.message) + "\n");
    Wav p;
    ASSERT_TRUE(read_wav(dir / "played.wav", p));
    for (const Frame& f : speaker_frames(p)) {
      EXPECT_EQ(f, Frame{});
    }
  }
}

TEST_F(Play, RefusesWhatRenderRefuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* error;
  };
  // clang-format off
  const Case cases[] = {
    {{"play", "missing.grv"},                           1, "missing.grv: no such file"},
    {{"play", "builtin:default"},                       1, "the song is empty"},
    {{"play", "builtin:intro", "--pattern", "40"},      1, "--pattern takes a pattern number"},
    {{"play", "builtin:intro", "--loops", "0"},         1, "--loops takes a count"},
    {{"play", "builtin:intro", "--config", "nope.cfg"}, 1, "nope.cfg: no such file"},
    {{"play"},                                          2, "wrong arguments for play"},
    {{"play", "a.grv", "b.grv"},                        2, "wrong arguments for play"},
  };
  // clang-format on
  write_file(dir / "script.txt", {'w', 'a', 'i', 't', ' ', '1', '0', '\n'});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const Outcome o =
        grvtool(dir.path(), c.args, {{"GROVIK_SCRIPT", (dir / "script.txt").string()}});
    EXPECT_EQ(o.status, c.status);
    EXPECT_NE(o.errors.find(c.error), std::string::npos) << o.errors;
  }
}

}  // namespace
}  // namespace e2e
