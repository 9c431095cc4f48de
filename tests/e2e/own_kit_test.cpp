// Own kits from the shell: kit export and kit build with the real grvtool, renders with --kit and
// GROVIK_KIT, and kits and lists that are refused with their reasons.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "e2e_run.h"
#include "kit_bytes.h"

namespace e2e {
namespace {

using Bytes = std::vector<uint8_t>;

using test_kit::KitInst;
using test_kit::make_kit;
using test_kit::tone;

// A sound file of `frames` frames, each channel given by f(frame, channel) in -1..1.
void write_sound(const fs::path& p, int format, int rate, int channels, std::size_t frames,
                 const std::function<double(std::size_t, int)>& f) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* sf = sf_open(p.c_str(), SFM_WRITE, &info);
  // ASSERT leaves this helper only, not the test that called it; the test goes on without the
  // file, though it is already marked as failed.
  ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
  // Samples are interleaved: frame i, channel c sits at i * channels + c, so frame 3 of a stereo
  // sound occupies places 6 and 7.
  std::vector<double> buf(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) buf[i * static_cast<std::size_t>(channels) + c] = f(i, c);
  // The writef form counts frames, not single samples; passing buf.size() for a stereo sound would
  // read past the buffer.
  sf_writef_double(sf, buf.data(), static_cast<sf_count_t>(frames));
  // Closing completes the file, so it has to happen before the program under test reads it.
  sf_close(sf);
}

// Counts the samples that differ from 128, the silent level of unsigned 8-bit sound. The range is
// half open and stops at the end of the data. Its bounds index samples, which equal frames in mono
// only.
std::size_t sounding(const Wav& w, std::size_t from, std::size_t to) {
  std::size_t n = 0;
  for (std::size_t i = from; i < to && i < w.data.size(); ++i) n += w.data[i] != 128;
  return n;
}

// googletest builds a new fixture for each test, so each one starts with an empty run directory of
// its own.
class OwnKit : public ::testing::Test {
 protected:
  // The arguments must name out.wav as the output, since that is the file read back. The old
  // out.wav is removed first, so a failed render cannot hand back the bytes of the one before. A
  // failure is reported with EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  Bytes render(const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> a{"render"};
    a.insert(a.end(), args.begin(), args.end());
    fs::remove(dir / "out.wav");
    const Outcome o = grvtool(dir.path(), a, env);
    EXPECT_EQ(o.status, 0) << o.errors;
    return read_file(dir / "out.wav");
  }
  RunDir dir;
};

// The built-in block's instrument records, as kitgen made them.
Bytes builtin_instrument_records() {
  const Bytes b = read_file(KIT_BLOCK_FILE);
  Bytes recs;
  // Records start after the 8-character marker and its zero byte, hence 9. A zero where a type is
  // expected is the end byte and stops the walk.
  for (std::size_t off = 9; off < b.size() && b[off] != 0;) {
    // The length is two bytes, low one first, and leaves out the 4-byte record header: 0x2C 0x01
    // gives 0x2C + 0x100 = 300, and the next record starts 304 bytes on.
    const std::size_t len = b[off + 2] | b[off + 3] << 8;
    // Only records of type 2 are kept, each with its header; others are stepped over by the same
    // length rule.
    if (b[off] == 2)
      recs.insert(recs.end(), b.begin() + static_cast<long>(off),
                  b.begin() + static_cast<long>(off + 4 + len));
    off += 4 + len;
  }
  return recs;
}

TEST_F(OwnKit, ExportThenBuildGivesTheBuiltInKitBackAndRendersByteIdentical) {
  Outcome o = grvtool(dir.path(), {"kit", "export", "ex"});
  ASSERT_EQ(o.status, 0) << o.errors;
  const Bytes text = read_file(dir / "ex/kit.txt");
  std::istringstream list(std::string(text.begin(), text.end()));
  std::vector<std::string> lines;
  // Blank lines and comment lines are dropped, so the indexes below count instruments, not lines
  // of the text.
  for (std::string l; std::getline(list, l);)
    if (!l.empty() && l[0] != '#') lines.push_back(l);
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[0], "46 \"HiHat-O\" 46.wav");
  EXPECT_EQ(lines[2], "53 \"Ride Bell\" 53.wav");
  // Every sample of the recording; the old command writes the ones played, one fewer.
  ASSERT_EQ(grvtool(dir.path(), {"kit", "old"}).status, 0);
  Wav all, played;
  ASSERT_TRUE(read_wav(dir / "ex/46.wav", all));
  ASSERT_TRUE(read_wav(dir / "old/46.wav", played));
  EXPECT_EQ(all.channels, 1);
  EXPECT_EQ(all.rate, 10000);
  EXPECT_EQ(all.frames(), 1861u);
  EXPECT_EQ(played.frames(), 1860u);
  // Compares over the shorter recording, so the extra sample at the end of the full export is left
  // out.
  EXPECT_TRUE(std::equal(played.data.begin(), played.data.end(), all.data.begin()));

  o = grvtool(dir.path(), {"kit", "build", "ex/kit.txt", "again.KIT"});
  ASSERT_EQ(o.status, 0) << o.errors;
  EXPECT_EQ(o.errors, "");  // nothing cut, nothing clipped
  // The expected file is put together by hand: marker, zero byte, the instrument records unchanged
  // and in their order, end byte. Comparing whole files also shows that nothing else was added.
  Bytes want = {'[', 'K', 'I', 'T', 'D', 'A', 'T', ']', 0};
  const Bytes recs = builtin_instrument_records();
  want.insert(want.end(), recs.begin(), recs.end());
  want.push_back(0);
  EXPECT_EQ(read_file(dir / "again.KIT"), want);

  // Rendered with it, by option or by variable, every program sounds as with the built-in kit.
  const std::vector<std::vector<std::string>> renders = {
      {"builtin:intro", "out.wav"},
      {"builtin:default", "out.wav", "--pattern", "24", "--stereo"},
      {"builtin:bye", "out.wav", "--loops", "2", "--tail"},
  };
  for (const auto& r : renders) {
    const Bytes builtin = render(r);
    // A WAV header alone is commonly 44 bytes, so this makes sure there is sound to compare; two
    // empty renders would be equal as well.
    ASSERT_GT(builtin.size(), 44u);
    std::vector<std::string> with = r;
    with.insert(with.end(), {"--kit", "again.KIT"});
    EXPECT_EQ(render(with), builtin) << r[0];
    EXPECT_EQ(render(r, {{"GROVIK_KIT", "again.KIT"}}), builtin) << r[0];
  }
  // And exported again, the same files.
  ASSERT_EQ(grvtool(dir.path(), {"kit", "export", "ex2", "--kit", "again.KIT"}).status, 0);
  for (const char* f : {"kit.txt", "46.wav", "55.wav", "39.wav"})
    EXPECT_EQ(read_file(dir / "ex2" / f), read_file(dir / "ex" / f)) << f;

  o = grvtool(dir.path(), {"info", "again.KIT"});
  ASSERT_EQ(o.status, 0) << o.errors;
  // The durations follow from 10,000 samples a second: 1,861 samples are 0.186 s and 2,803 are
  // 0.280 s. Numbering starts at 0, so the last of the 17 instruments is 16.
  EXPECT_NE(o.output.find("kit: 17 instruments"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("    0   46  Open Hi-Hat          HiHat-O       1861    0.186\n"),
            std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find("   16   39  Hand Clap            Claps         2803    0.280\n"),
            std::string::npos)
      << o.output;
}

TEST_F(OwnKit, AKitFromAStereoSineAndEightBitNoisePlaysThemWhereTheyHit) {
  const double pi = std::acos(-1.0);
  fs::create_directories(dir / "src/sub");
  // 0.3 s of 440 Hz at 44.1 kHz, 16 bits, both channels; 0.2 s of noise at 48 kHz, 8 bits.
  write_sound(dir / "src/sine.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 13230,
              [&](std::size_t i, int) { return 0.8 * std::sin(2 * pi * 440 * i / 44100.0); });
  // A fixed seed gives the same noise in each run, so the counts of sounding samples below do not
  // vary from run to run.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-0.7, 0.7);
  write_sound(dir / "src/sub/noise.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 48000, 1, 9600,
              [&](std::size_t, int) { return u(rng); });
  write_file(dir / "src/list.txt", Bytes{'#', ' ', 'm', 'i', 'n', 'e', '\n'});
  {
    std::ofstream l(dir / "src/list.txt", std::ios::app);
    // Both paths are relative to the list's own folder, src, while the command runs one level
    // above it. SINE.WAV must find sine.wav despite the different case, and the text after # must
    // be ignored.
    l << "38 \"Sine\" SINE.WAV\n42 \"Noise\" sub/noise.wav   # in a folder\n";
  }
  Outcome o = grvtool(dir.path(), {"kit", "build", "src/list.txt", "mine.KIT"});
  ASSERT_EQ(o.status, 0) << o.errors;
  // Resampling to 10,000 a second keeps the length in time: 13,230 frames at 44,100 are 0.3 s, so
  // 3,000 samples, and 9,600 at 48,000 are 0.2 s, so 2,000.
  EXPECT_NE(o.output.find(" 0   38  Sine        3000 samples   0.30 s"), std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find(" 1   42  Noise       2000 samples   0.20 s"), std::string::npos)
      << o.output;

  // Slice 0 the sine, slice 8 the noise, slice 12 a key the kit lacks; 1,500 frames a slice.
  write_file(
      dir / "t.grv",
      make_grv("T", 100, {{"REST", 4, {}}, {"One", 4, {{0, 38, 127}, {8, 42, 127}, {12, 35, 127}}}},
               {{0, 1}}));
  ASSERT_EQ(grvtool(dir.path(), {"render", "t.grv", "k.wav", "--kit", "mine.KIT"}).status, 0);
  Wav w;
  ASSERT_TRUE(read_wav(dir / "k.wav", w));
  // At tempo 100 a beat lasts 0.6 s, or 6,000 frames; 4 beats make 24,000, and 16 slices of 1,500
  // fill them.
  ASSERT_EQ(w.frames(), 24000u);
  // Not all 3,000 samples are asked for, because a sine passes through the silent level on its way
  // and some of its samples are 128.
  EXPECT_GT(sounding(w, 0, 3000), 2500u);
  int crossings = 0;
  // Counts changes of side around the silent level. A sine changes side twice a cycle, so 440 *
  // 0.2 * 2 = 176; a wrong resampling ratio would shift the pitch and this count with it.
  for (std::size_t i = 1; i < 2000; ++i) crossings += (w.data[i - 1] < 128) != (w.data[i] < 128);
  EXPECT_NEAR(crossings, 176, 8);  // 440 Hz for 0.2 s
  // The sine ends by frame 3,000 and the noise starts at slice 8, frame 12,000. The 100 frames
  // left out allow for a slightly longer end.
  EXPECT_EQ(sounding(w, 3100, 12000), 0u);
  EXPECT_GT(sounding(w, 12000, 14000), 1800u);
  EXPECT_EQ(sounding(w, 14100, 24000), 0u);  // key 35 plays nothing with this kit
  // With the built-in kit the same file sounds otherwise, its bass at slice 12 too.
  ASSERT_EQ(grvtool(dir.path(), {"render", "t.grv", "b.wav"}).status, 0);
  Wav b;
  ASSERT_TRUE(read_wav(dir / "b.wav", b));
  // Slice 12 starts at 12 * 1,500 = 18,000, the place where the own kit was silent.
  EXPECT_GT(sounding(b, 18000, 19000), 500u);
  EXPECT_NE(b.data, w.data);

  o = grvtool(dir.path(), {"grid", "t.grv", "--pattern", "1", "--kit", "mine.KIT"});
  ASSERT_EQ(o.status, 0) << o.errors;
  EXPECT_NE(o.output.find("38 Sine "), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("42 Noise "), std::string::npos) << o.output;
  // Key 35 is not in the kit, yet its row must still be listed, under a general name instead of
  // one from the kit.
  EXPECT_NE(o.output.find("35 Acoustic Bass Drum "), std::string::npos) << o.output;
}

TEST_F(OwnKit, DamagedKitsAreRefusedWithTheirNameAndTheReasonAndNothingIsWritten) {
  const Bytes good = make_kit({{38, "Snare", tone(100)}, {36, "Kick", tone(50)}});
  // The marker with its zero byte takes 9 bytes, the record header 4, and "Snare" with its closing
  // zero 6. The 100 samples come with 33 more bytes of voice file, so the second record starts at
  // VOC + 133 = 152 and its key is at 153, the place the duplicate key case changes.
  constexpr std::size_t VOC = 9 + 4 + 6;  // the first record's voice file
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* reason;
  };
  // Returns a damage function that changes one byte. It captures by value because it outlives this
  // call, and at() throws if an offset no longer fits the kit, instead of writing outside it.
  const auto set = [](std::size_t at, uint8_t v) { return [=](Bytes& b) { b.at(at) = v; }; };
  std::vector<KitInst> many;
  many.reserve(32);
  // 32 instruments are one more than a kit may hold; their keys 0 to 31 are distinct and their
  // names short, so the count is the one thing wrong.
  for (int k = 0; k < 32; ++k) many.push_back({k, "I" + std::to_string(k), tone(10)});
  // clang-format off
  const Case cases[] = {
    {"wrong marker",      set(0, '('),                              "no kit marker"},
    {"record past end",   [](Bytes& b) { b.erase(b.end() - 20, b.end()); }, "runs past the end of the file"},
    {"voice header",      set(VOC + 20, 0x1B),                      "does not have the expected header"},
    {"time constant",     set(VOC + 30, 131),                       "not 10,000 samples a second"},
    {"packing",           set(VOC + 31, 3),                         "not 8-bit unsigned"},
    {"duplicate key",     set(9 + 4 + 6 + 33 + 100 + 1, 38),        "key 38 is already instrument 0 (\"Snare\")"},
    {"key outside",       set(10, 130),                             "key 130 is outside 0 to 127"},
    {"program record",    set(9, 1),                                "a drum-program record (type 1)"},
    {"no end byte",       [](Bytes& b) { b.pop_back(); },           "no end byte"},
    {"after the end",     [](Bytes& b) { b.insert(b.end(), {1, 2, 3}); }, "3 bytes after the end byte"},
    {"32 instruments",    [&](Bytes& b) { b = make_kit(many); },    "more than 31 instruments"},
    {"long name",         [](Bytes& b) { b = make_kit({{40, "TenLetters", tone(10)}}); }, "has 10 characters, more than 9"},
    {"no instruments",    [](Bytes& b) { b = Bytes{'[', 'K', 'I', 'T', 'D', 'A', 'T', ']', 0, 0}; }, "no instruments"},
    {"empty file",        [](Bytes& b) { b.clear(); },              "too short for a kit"},
    {"a drum file",       [](Bytes& b) { b = make_grv("X", 100, {}, {}); }, "no kit marker"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages a fresh copy, so faults do not add up from one case to the next.
    Bytes b = good;
    c.damage(b);
    write_file(dir / "bad.KIT", b);
    const std::string said = "grvtool: kit bad.KIT: ";
    // The same refusal is expected whether the kit is named by the option or by the variable.
    for (const bool by_option : {true, false}) {
      std::vector<std::string> args{"render", "builtin:default", "out.wav", "--pattern", "4"};
      std::map<std::string, std::string> env;
      if (by_option)
        args.insert(args.end(), {"--kit", "bad.KIT"});
      else
        env["GROVIK_KIT"] = "bad.KIT";
      const Outcome o = grvtool(dir.path(), args, env);
      EXPECT_EQ(o.status, 1);
      // rfind with position 0 can match at the very start only, so this demands that the message
      // begins with the kit's name; the reason may come anywhere after.
      EXPECT_EQ(o.errors.rfind(said, 0), 0u) << o.errors;
      EXPECT_NE(o.errors.find(c.reason), std::string::npos) << o.errors;
      EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }
    const Outcome e = grvtool(dir.path(), {"kit", "export", "ex", "--kit", "bad.KIT"});
    EXPECT_EQ(e.status, 1);
    EXPECT_FALSE(fs::exists(dir / "ex"));
    // info takes drum files as well as kits, so that case is left out here: the file is wrong as a
    // kit but not as input to info.
    if (std::string(c.what) != "a drum file") {
      const Outcome i = grvtool(dir.path(), {"info", "bad.KIT"});
      EXPECT_EQ(i.status, 1);
      EXPECT_NE(i.errors.find(c.reason), std::string::npos) << i.errors;
    }
  }
  // Not a file, and no file at all.
  fs::create_directories(dir / "dir.KIT");
  Outcome o = grvtool(dir.path(), {"render", "builtin:intro", "out.wav", "--kit", "dir.KIT"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.errors.find("dir.KIT: not a file"), std::string::npos) << o.errors;
  // A kit named by the variable but missing is an error; the render must not quietly fall back to
  // the built-in kit.
  o = grvtool(dir.path(), {"render", "builtin:intro", "out.wav"}, {{"GROVIK_KIT", "gone.KIT"}});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.errors.find("gone.KIT: no such file"), std::string::npos) << o.errors;
  // A kit file far larger than any kit is not read.
  {
    std::ofstream big(dir / "big.KIT", std::ios::binary);
    // 3 << 20 is 3,145,728, so the file ends up one byte over 3 MB with very little written.
    big.seekp(3 << 20);
    big.put(0);
  }
  o = grvtool(dir.path(), {"render", "builtin:intro", "out.wav", "--kit", "big.KIT"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.errors.find("kit big.KIT: too large for a kit"), std::string::npos) << o.errors;
}

TEST_F(OwnKit, TheOptionWinsOverTheVariableAndCommandsWithoutAKitIgnoreIt) {
  write_file(dir / "good.KIT", make_kit({{38, "Tone", tone(3000)}}));
  // Three bytes cannot be a kit, so a command that so much as loads this file fails. That turns
  // success below into proof that the variable was left alone.
  write_file(dir / "bad.KIT", Bytes{1, 2, 3});
  const Bytes builtin = render({"builtin:default", "out.wav", "--pattern", "4"});
  const Bytes own = render({"builtin:default", "out.wav", "--pattern", "4", "--kit", "good.KIT"});
  // The two kits must sound different here, or the equalities that follow could not tell which one
  // was used.
  EXPECT_NE(own, builtin);
  EXPECT_EQ(render({"builtin:default", "out.wav", "--pattern", "4", "--kit", "good.KIT"},
                   {{"GROVIK_KIT", "bad.KIT"}}),
            own);
  EXPECT_EQ(render({"builtin:default", "out.wav", "--pattern", "4"}, {{"GROVIK_KIT", "good.KIT"}}),
            own);
  // A kit has no say in drum files, nor in the old kit command.
  EXPECT_EQ(
      grvtool(dir.path(), {"builtin", "default", "D.GRV"}, {{"GROVIK_KIT", "bad.KIT"}}).status, 0);
  EXPECT_EQ(grvtool(dir.path(), {"info", "D.GRV"}, {{"GROVIK_KIT", "bad.KIT"}}).status, 0);
  // This kit is valid but has a single instrument, so finding 17 keys afterwards shows that the
  // old command kept to the built-in kit.
  const Outcome old = grvtool(dir.path(), {"kit", "old"}, {{"GROVIK_KIT", "good.KIT"}});
  EXPECT_EQ(old.status, 0);
  EXPECT_EQ(kit_keys(dir.path()).size(), 17u);
  // --kit once, with a file.
  EXPECT_EQ(grvtool(dir.path(), {"render", "builtin:intro", "out.wav", "--kit"}).status, 2);
  EXPECT_EQ(grvtool(dir.path(), {"info", "D.GRV", "--kit", "good.KIT"}).status, 2);
}

TEST_F(OwnKit, ListsThatAreRefusedNameTheirLineAndLeaveTheOutputAsItWas) {
  write_sound(dir / "a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, 2205,
              [](std::size_t i, int) { return (i % 40) < 20 ? 0.5 : -0.5; });
  write_file(dir / "notes.txt", Bytes{'h', 'i', '\n'});
  std::string many;
  for (int k = 0; k < 32; ++k)
    many += std::to_string(40 + k) + " \"I" + std::to_string(k) + "\" a.wav\n";
  struct Case {
    std::string list;
    const char* error;
  };
  // clang-format off
  const Case cases[] = {
    {many,                                              "grvtool: list.txt:32: a 32nd instrument; a kit holds at most 31"},
    {"36 \"Kick\" a.wav\n38 \"Snare\" nothing.wav\n",  "grvtool: list.txt:2: nothing.wav: no such file"},
    {"# notes\n36 \"Kick\" notes.txt\n",               "grvtool: list.txt:2: notes.txt: not a sound file libsndfile reads"},
    {"36 \"Big Kick 2\" a.wav\n",                       "grvtool: list.txt:1: the name \"Big Kick 2\" has 10 characters; a name has at most 9"},
    {"36 \"Kick\" a.wav\n36 \"Kick 2\" a.wav\n",        "grvtool: list.txt:2: key 36 is already \"Kick\" (line 1)"},
    {"36 \"Kick\" a.wav gain=+70\n",                    "grvtool: list.txt:1: gain=DB takes decibels from -60 to 60"},
    {"36 \"Kick\" a.wav trim\n36x\n",                   "grvtool: list.txt:2: the line begins with a key from 0 to 127, not \"36x\""},
  };
  // clang-format on
  const Bytes before = make_kit({{1, "Old", tone(10)}});
  for (const Case& c : cases) {
    write_file(dir / "list.txt", Bytes(c.list.begin(), c.list.end()));
    // Written anew for each case, so a kit damaged by one case cannot upset the next. The old kit
    // is valid and differs from what the list would build.
    write_file(dir / "out.KIT", before);
    const Outcome o = grvtool(dir.path(), {"kit", "build", "list.txt", "out.KIT"});
    EXPECT_EQ(o.status, 1) << c.list;
    EXPECT_EQ(o.errors.rfind(c.error, 0), 0u) << o.errors;
    EXPECT_NE(o.errors.find("out.KIT not written"), std::string::npos) << o.errors;
    EXPECT_EQ(read_file(dir / "out.KIT"), before);
  }
  // 31 is the most, and builds.
  many = many.substr(0, many.rfind("71 "));
  // Cutting at the last "71 " removed the final line and left 31, with keys 40 to 70. Counted from
  // 0, the last instrument is therefore 30, with key 70 and name I30, as expected below.
  write_file(dir / "list.txt", Bytes(many.begin(), many.end()));
  const Outcome o = grvtool(dir.path(), {"kit", "build", "list.txt", "out.KIT"});
  ASSERT_EQ(o.status, 0) << o.errors;
  EXPECT_NE(o.output.find("30   70  I30"), std::string::npos) << o.output;
}

TEST_F(OwnKit, ARecordingTooLongForARecordIsCutAndTheTerminalSaysSo) {
  write_sound(dir / "long.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, 48000 * 8,
              [](std::size_t i, int) { return (i % 96) < 48 ? 0.4 : -0.4; });
  const std::string list = "49 \"Crash9Big\" long.flac\n";
  write_file(dir / "list.txt", Bytes(list.begin(), list.end()));
  Outcome o = grvtool(dir.path(), {"kit", "build", "list.txt", "long.KIT"});
  ASSERT_EQ(o.status, 0) << o.errors;
  // The comparison is with the whole error text, so the cut is reported once and nothing else is.
  // It is a notice and not a failure: the status stays 0 and the kit is written.
  EXPECT_EQ(o.errors,
            "grvtool: list.txt:1: long.flac: 8.00 s, cut to 6.55 s (the most a record holds)\n");
  o = grvtool(dir.path(), {"info", "long.KIT"});
  // A record's length has 16 bits, so at most 65,535 bytes. The name with its closing zero takes
  // 10 and the voice file's own bytes 33, which leaves 65,492 samples, or 6.549 s, of the 80,000
  // that 8 s would need. A longer name leaves less room for sound.
  EXPECT_NE(o.output.find("49  Crash Cymbal 1       Crash9Big    65492    6.549"),
            std::string::npos)
      << o.output;
}

}  // namespace
}  // namespace e2e
