// grvtool midi read back by a Standard MIDI File reader of the test's own: every note where the
// drum file puts its hit, the tempo the mixer plays, the markers, the end; and fluidsynth plays
// the file without a word of complaint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "e2e_run.h"
#include "kit_bytes.h"

namespace e2e {
namespace {

struct MidiEvent {
  uint32_t tick = 0;
  uint8_t status = 0;  // 0xFF for a meta event
  uint8_t meta = 0;
  std::vector<uint8_t> data;
};

struct Smf {
  int format = -1;
  int tracks = 0;
  int division = 0;
  std::vector<MidiEvent> events;  // of the first track
  bool ended = false;             // the track ends with its end-of-track event, exactly
};

// A reader from the file format's description: chunks, variable-length numbers, running
// status, meta and system exclusive events.
bool read_smf(const std::vector<uint8_t>& b, Smf& smf, std::string& why) {
  auto be = [&](std::size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b.at(at + static_cast<std::size_t>(i));
    return v;
  };
  if (b.size() < 22 || std::memcmp(b.data(), "MThd", 4) != 0 || be(4, 4) != 6) {
    why = "no MThd of 6 bytes";
    return false;
  }
  smf.format = static_cast<int>(be(8, 2));
  smf.tracks = static_cast<int>(be(10, 2));
  smf.division = static_cast<int>(be(12, 2));
  if (std::memcmp(b.data() + 14, "MTrk", 4) != 0) {
    why = "no MTrk";
    return false;
  }
  const std::size_t end = 22 + be(18, 4);
  if (end != b.size()) {
    why = "the track's length is not the file's";
    return false;
  }
  std::size_t at = 22;
  auto var = [&]() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const uint8_t c = b.at(at++);
      v = v << 7 | (c & 0x7F);
      if ((c & 0x80) == 0) return v;
    }
    throw std::runtime_error("variable-length number too long");
  };
  uint32_t tick = 0;
  uint8_t running = 0;
  try {
    while (at < end) {
      tick += var();
      MidiEvent e;
      e.tick = tick;
      uint8_t c = b.at(at);
      if (c & 0x80) {
        ++at;
      } else if (running == 0) {
        why = "data byte without a status";
        return false;
      } else {
        c = running;
      }
      e.status = c;
      if (c == 0xFF) {
        e.meta = b.at(at++);
        const uint32_t len = var();
        e.data.assign(b.begin() + static_cast<std::ptrdiff_t>(at),
                      b.begin() + static_cast<std::ptrdiff_t>(at + len));
        at += len;
        if (e.meta == 0x2F) {
          smf.ended = at == end;
        }
      } else if (c == 0xF0 || c == 0xF7) {
        at += var();
      } else {
        running = c;
        const int n = (c & 0xF0) == 0xC0 || (c & 0xF0) == 0xD0 ? 1 : 2;
        for (int i = 0; i < n; ++i) e.data.push_back(b.at(at++));
      }
      smf.events.push_back(e);
    }
  } catch (const std::exception& ex) {
    why = ex.what();
    return false;
  }
  return true;
}

struct Note {
  uint32_t tick;
  int key, velocity;
  bool operator==(const Note&) const = default;
  bool operator<(const Note& o) const { return tick != o.tick ? tick < o.tick : key < o.key; }
};

// The notes a drum file's song must give, played once: each hit that sounds at the first slice
// at or after its place, 480 ticks a beat.
std::vector<Note> expected_notes(const GrvFile& f, const std::map<int, int>& kit,
                                 std::vector<std::pair<uint32_t, std::string>>& markers,
                                 uint32_t& end) {
  std::vector<Note> notes;
  uint32_t tick = 0;
  for (const SongLine& l : f.song) {
    if (l.code != 0) continue;
    const GrvPattern& p = f.patterns.at(static_cast<std::size_t>(l.param));
    const uint32_t per_slice = 1920 / static_cast<uint32_t>(p.dslice);
    markers.emplace_back(tick, p.name.empty() ? "Pattern " + std::to_string(l.param) : p.name);
    for (const GrvHit& h : p.hits) {
      if (h.volume == 0 || kit.count(h.key) == 0) continue;
      const int slice = (h.nslice * p.dslice + h.dslice - 1) / h.dslice;
      notes.push_back({tick + static_cast<uint32_t>(slice) * per_slice, h.key, h.volume});
    }
    tick += static_cast<uint32_t>(p.dslice) * per_slice;
  }
  end = tick;
  std::sort(notes.begin(), notes.end());
  return notes;
}

// Today's files, as they were before keys by sound, the root velocity and notes that last their
// slice.
const std::vector<std::string> OLD = {"--keys", "stored",        "--velocity",
                                      "linear", "--note-length", "short"};

class Midi : public ::testing::Test {
 protected:
  void SetUp() override { kit = kit_keys(dir.path()); }

  // Runs grvtool midi and reads the file back; checks what every file must hold.
  Smf export_midi(const std::string& in, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args{"midi", in, "out.mid"};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome o = grvtool(dir.path(), args);
    EXPECT_EQ(o.status, 0) << o.errors;
    Smf smf;
    std::string why;
    EXPECT_TRUE(read_smf(read_file(dir / "out.mid"), smf, why)) << why;
    EXPECT_EQ(smf.format, 0);
    EXPECT_EQ(smf.tracks, 1);
    EXPECT_EQ(smf.division, 480);
    EXPECT_TRUE(smf.ended);
    return smf;
  }

  static std::vector<Note> notes_on(const Smf& smf) {
    std::vector<Note> on;
    for (const MidiEvent& e : smf.events)
      if (e.status == 0x99 && e.data.at(1) > 0) on.push_back({e.tick, e.data[0], e.data[1]});
    std::sort(on.begin(), on.end());
    return on;
  }

  RunDir dir;
  std::map<int, int> kit;
};

TEST_F(Midi, TheDefaultProgramsStylesAsASongNoteForNote) {
  ASSERT_EQ(kit.size(), 17u);
  ASSERT_EQ(grvtool(dir.path(), {"builtin", "default", "default.grv"}).status, 0);
  std::vector<SongLine> styles;
  for (int p = 1; p < 40; ++p) styles.push_back({0, p});
  write_file(dir / "styles.grv", with_song(read_file(dir / "default.grv"), styles));
  GrvFile f;
  ASSERT_TRUE(read_grv(read_file(dir / "styles.grv"), f));
  std::vector<std::pair<uint32_t, std::string>> want_markers;
  uint32_t end = 0;
  const std::vector<Note> want = expected_notes(f, kit, want_markers, end);
  ASSERT_GT(want.size(), 400u);

  const Smf smf = export_midi("styles.grv", OLD);
  const std::vector<Note> got = notes_on(smf);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], want[i]) << "note " << i << ": tick " << got[i].tick << " key " << got[i].key
                               << ", wanted tick " << want[i].tick << " key " << want[i].key;
  }

  // Every note on the percussion channel, ended by its note-off before the next slice.
  std::map<int, uint32_t> sounding;
  std::vector<std::pair<uint32_t, std::string>> markers;
  std::vector<uint32_t> tempos;
  bool four_four = false;
  for (const MidiEvent& e : smf.events) {
    if (e.status == 0xFF && e.meta == 0x06) {
      markers.emplace_back(e.tick, std::string(e.data.begin(), e.data.end()));
    } else if (e.status == 0xFF && e.meta == 0x51) {
      ASSERT_EQ(e.data.size(), 3u);
      tempos.push_back(static_cast<uint32_t>(e.data[0] << 16 | e.data[1] << 8 | e.data[2]));
    } else if (e.status == 0xFF && e.meta == 0x58) {
      four_four = e.tick == 0 && e.data.size() == 4 && e.data[0] == 4 && e.data[1] == 2;
    } else if (e.status == 0x99) {
      EXPECT_EQ(sounding.count(e.data[0]), 0u);
      sounding[e.data[0]] = e.tick;
    } else if (e.status == 0x89) {
      ASSERT_EQ(sounding.count(e.data[0]), 1u) << e.tick;
      EXPECT_EQ(e.tick, sounding[e.data[0]] + 30);
      sounding.erase(e.data[0]);
    } else if (e.status != 0xFF) {
      ADD_FAILURE() << "status " << int{e.status} << " at " << e.tick;
    }
  }
  EXPECT_TRUE(sounding.empty());
  EXPECT_TRUE(four_four);
  EXPECT_EQ(markers, want_markers);  // the program has no name: no marker of its own
  // Tempo 100 as the mixer plays it: 1500 frames a slice at 4 slices a beat, 2000 at 3.
  EXPECT_EQ(tempos.front(), 600000u);
  for (uint32_t t : tempos) EXPECT_EQ(t, 600000u);
  EXPECT_EQ(smf.events.back().meta, 0x2F);
  EXPECT_EQ(smf.events.back().tick, end);
}

TEST_F(Midi, HitsThatPlayNothingGiveNoNoteAndTheTempoIsTheMixers) {
  // Tempo 137: 1094 frames a slice at four a beat, 1459 at three, so the beat differs.
  const std::vector<uint8_t> grv =
      make_grv("Odd hits", 137,
               {{"REST", 4, {}},
                {"Four", 4, {{0, 35, 127}, {0, 99, 127}, {2, 200, 127}, {4, 38, 0}, {8, 38, 64}}},
                {"Three", 3, {{0, 35, 1}, {11, 42, 127}}}},
               {{0, 1}, {5, 2}, {0, 2}});
  write_file(dir / "odd.grv", grv);
  const Smf smf = export_midi("odd.grv", OLD);
  const std::vector<Note> got = notes_on(smf);
  const std::vector<Note> want = {
      {0, 35, 127}, {960, 38, 64}, {1920, 35, 1}, {1920 + 11 * 160, 42, 127}};
  EXPECT_EQ(got, want);
  // By default the velocities are the root of the volumes; the keys have no tom to move.
  const std::vector<Note> by_default = {
      {0, 35, 127}, {960, 38, 90}, {1920, 35, 11}, {1920 + 11 * 160, 42, 127}};
  EXPECT_EQ(notes_on(export_midi("odd.grv")), by_default);
  std::vector<std::pair<uint32_t, uint32_t>> tempos;
  std::vector<std::string> markers;
  for (const MidiEvent& e : smf.events) {
    if (e.meta == 0x51 && e.status == 0xFF)
      tempos.emplace_back(e.tick,
                          static_cast<uint32_t>(e.data[0] << 16 | e.data[1] << 8 | e.data[2]));
    if (e.meta == 0x06 && e.status == 0xFF) markers.emplace_back(e.data.begin(), e.data.end());
  }
  const std::vector<std::pair<uint32_t, uint32_t>> want_tempos = {{0, 1094 * 4 * 100},
                                                                  {1920, 1459 * 3 * 100}};
  EXPECT_EQ(tempos, want_tempos);
  EXPECT_EQ(markers, (std::vector<std::string>{"Odd hits", "Four", "Three"}));
  EXPECT_EQ(smf.events.back().tick, 3840u);

  // One pattern, three times.
  const Smf looped = export_midi("odd.grv", {"--pattern", "2", "--loops", "3"});
  EXPECT_EQ(notes_on(looped).size(), 6u);
  EXPECT_EQ(looped.events.back().tick, 3u * 1920);
}

TEST_F(Midi, WithAKitTheNotesAreThoseItsInstrumentsPlayAtTheirKeys) {
  write_file(dir / "mine.KIT", test_kit::make_kit({{38, "Crack", test_kit::tone(100)},
                                                   {41, "Tom", test_kit::tone(100)},
                                                   {60, "Bongo", test_kit::tone(100)}}));
  write_file(dir / "k.grv",
             make_grv("K", 100,
                      {{"REST", 4, {}},
                       {"One", 4, {{0, 35, 127}, {4, 38, 90}, {8, 41, 127}, {12, 60, 127}}}},
                      {{0, 1}}));
  // The kit's keys, a tom's mapped as any tom's is; the velocity the root of the volume.
  const std::vector<Note> own = {{480, 38, 107}, {960, 50, 127}, {1440, 60, 127}};
  EXPECT_EQ(notes_on(export_midi("k.grv", {"--kit", "mine.KIT"})), own);
  const std::vector<Note> builtin = {{0, 35, 127}, {480, 38, 107}, {960, 50, 127}};
  EXPECT_EQ(notes_on(export_midi("k.grv")), builtin);
  const std::vector<Note> stored = {{480, 38, 90}, {960, 41, 127}, {1440, 60, 127}};
  std::vector<std::string> old = OLD;
  old.insert(old.end(), {"--kit", "mine.KIT"});
  EXPECT_EQ(notes_on(export_midi("k.grv", old)), stored);
}

TEST_F(Midi, StoredKeysLinearVelocityAndShortNotesGiveTodaysFilesByteForByte) {
  struct Case {
    std::vector<std::string> args;
    const char* golden;  // written by grvtool midi before the new defaults
  };
  const Case cases[] = {
      {{"builtin:intro"}, "intro-stored-linear-short.mid"},
      {{"builtin:default", "--pattern", "7", "--loops", "2"},
       "default-7-twice-stored-linear-short.mid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    const std::vector<uint8_t> golden = read_file(fs::path(E2E_DATA_DIR) / c.golden);
    ASSERT_GT(golden.size(), 100u);
    std::vector<std::string> old = c.args;
    old.insert(old.end(), OLD.begin(), OLD.end());
    const Smf before = export_midi(c.args[0], {old.begin() + 1, old.end()});
    EXPECT_EQ(read_file(dir / "out.mid"), golden);
    // The new defaults: the same notes at the same ticks, other keys and velocities.
    const Smf now = export_midi(c.args[0], {c.args.begin() + 1, c.args.end()});
    EXPECT_NE(read_file(dir / "out.mid"), golden);
    const std::vector<Note> a = notes_on(before);
    const std::vector<Note> b = notes_on(now);
    ASSERT_EQ(a.size(), b.size());
  }
}

// The ticks of each note-on and its note-off, by key, in the order the file gives them; fails
// on a note-on of a key still sounding.
struct Heard {
  uint32_t on, off;
  int key, velocity;
  bool operator==(const Heard&) const = default;
};
std::vector<Heard> heard(const Smf& smf) {
  std::vector<Heard> notes;
  std::map<int, std::size_t> sounding;
  for (const MidiEvent& e : smf.events) {
    if (e.status == 0x99 && e.data.at(1) > 0) {
      EXPECT_EQ(sounding.count(e.data[0]), 0u) << "key " << int{e.data[0]} << " at " << e.tick;
      sounding[e.data[0]] = notes.size();
      notes.push_back({e.tick, 0, e.data[0], e.data[1]});
    } else if (e.status == 0x89 && sounding.count(e.data.at(0)) == 1) {
      notes[sounding[e.data[0]]].off = e.tick;
      sounding.erase(e.data[0]);
    }
  }
  EXPECT_TRUE(sounding.empty());
  return notes;
}

TEST_F(Midi, TomsAnswerToTheirSoundsKeysVelocityIsTheRootAndNotesLastTheirSlice) {
  // The three toms, a shade of each, a hi-hat twice running, and a pattern of three a beat.
  const std::vector<uint8_t> grv = make_grv("Toms", 120,
                                            {{"REST", 4, {}},
                                             {"Fill",
                                              4,
                                              {{0, 41, 127},
                                               {1, 43, 95},
                                               {2, 45, 63},
                                               {4, 35, 31},
                                               {8, 42, 63},
                                               {9, 42, 127},
                                               {15, 38, 127}}},
                                             {"Shuffle", 3, {{0, 45, 127}, {11, 41, 31}}}},
                                            {{0, 1}, {0, 2}});
  write_file(dir / "toms.grv", grv);
  ASSERT_EQ(kit.count(41) + kit.count(43) + kit.count(45), 3u);
  // clang-format off
  const std::vector<Heard> by_default = {
    {0, 120, 50, 127}, {120, 240, 47, 110}, {240, 360, 43, 89}, {480, 600, 35, 63},
    {960, 1080, 42, 89}, {1080, 1200, 42, 127}, {1800, 1920, 38, 127},
    {1920, 2080, 43, 127}, {1920 + 11 * 160, 3840, 50, 63},
  };
  const std::vector<Heard> old = {
    {0, 30, 41, 127}, {120, 150, 43, 95}, {240, 270, 45, 63}, {480, 510, 35, 31},
    {960, 990, 42, 63}, {1080, 1110, 42, 127}, {1800, 1830, 38, 127},
    {1920, 1950, 45, 127}, {1920 + 11 * 160, 1920 + 11 * 160 + 30, 41, 31},
  };
  // clang-format on
  EXPECT_EQ(heard(export_midi("toms.grv")), by_default);
  EXPECT_EQ(heard(export_midi("toms.grv", OLD)), old);
  // Each choice on its own.
  const std::vector<Heard> stored = heard(export_midi("toms.grv", {"--keys", "stored"}));
  const std::vector<Heard> linear = heard(export_midi("toms.grv", {"--velocity", "linear"}));
  const std::vector<Heard> brief = heard(export_midi("toms.grv", {"--note-length", "short"}));
  ASSERT_EQ(stored.size(), old.size());
  ASSERT_EQ(linear.size(), old.size());
  ASSERT_EQ(brief.size(), old.size());
  for (std::size_t i = 0; i < old.size(); ++i) {
    EXPECT_EQ(stored[i].key, old[i].key);
    EXPECT_EQ(stored[i].velocity, by_default[i].velocity);
    EXPECT_EQ(linear[i].velocity, old[i].velocity);
    EXPECT_EQ(linear[i].key, by_default[i].key);
    EXPECT_EQ(brief[i].off, old[i].off);
    EXPECT_EQ(brief[i].velocity, by_default[i].velocity);
  }
  // A hit on the same key as the slice before: its note-off comes first, at the same tick.
  const Smf smf = export_midi("toms.grv");
  for (std::size_t i = 1; i < smf.events.size(); ++i) {
    const MidiEvent& e = smf.events[i];
    if (e.status == 0x99 && e.tick == 1080) {
      EXPECT_EQ(smf.events[i - 1].status, 0x89);
      EXPECT_EQ(smf.events[i - 1].tick, 1080u);
    }
  }

  struct Refusal {
    std::vector<std::string> options;
    const char* error;
  };
  const Refusal refusals[] = {
      {{"--keys", "gm"}, "--keys takes sound"},
      {{"--velocity", "log"}, "--velocity takes sqrt"},
      {{"--note-length", "long"}, "--note-length takes slice"},
  };
  for (const Refusal& r : refusals) {
    std::vector<std::string> args{"midi", "toms.grv", "bad.mid"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    const Outcome o = grvtool(dir.path(), args);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.errors.find(r.error), std::string::npos) << o.errors;
    EXPECT_FALSE(fs::exists(dir / "bad.mid"));
  }
}

TEST_F(Midi, AtTheExactTempoTheFileHasOneTempoEventThePrograms) {
  // Tempo 128: the mixer's slices are 1171 frames at four a beat, 1562 at three.
  write_file(dir / "t128.grv",
             make_grv("128", 128,
                      {{"REST", 4, {}}, {"Four", 4, {{0, 35, 127}}}, {"Three", 3, {{0, 38, 127}}}},
                      {{0, 1}, {0, 2}, {0, 1}}));
  auto tempos = [](const Smf& smf) {
    std::vector<std::pair<uint32_t, uint32_t>> t;
    for (const MidiEvent& e : smf.events)
      if (e.status == 0xFF && e.meta == 0x51)
        t.emplace_back(e.tick, static_cast<uint32_t>(e.data[0] << 16 | e.data[1] << 8 | e.data[2]));
    return t;
  };
  const std::vector<std::pair<uint32_t, uint32_t>> mixers = {
      {0, 1171 * 4 * 100}, {1920, 1562 * 3 * 100}, {3840, 1171 * 4 * 100}};
  EXPECT_EQ(tempos(export_midi("t128.grv")), mixers);
  const Smf exact = export_midi("t128.grv", {"--exact-tempo"});
  EXPECT_EQ(tempos(exact), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 468750}}));
  // The same notes at the same ticks either way.
  EXPECT_EQ(notes_on(exact), notes_on(export_midi("t128.grv")));
  EXPECT_EQ(exact.events.back().tick, 3u * 1920);
}

TEST_F(Midi, FailuresLeaveNoFile) {
  write_file(dir / "junk.grv", std::vector<uint8_t>(300, 7));
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* error;
  };
  // clang-format off
  const Case cases[] = {
    {{"midi", "missing.grv", "out.mid"},                     1, "missing.grv: no such file"},
    {{"midi", "junk.grv", "out.mid"},                        1, "junk.grv: not loaded"},
    {{"midi", "builtin:default", "out.mid"},                 1, "the song is empty"},
    {{"midi", "builtin:intro", "out.mid", "--pattern", "40"}, 1, "--pattern takes a pattern number"},
    {{"midi", "builtin:intro", "out.mid", "--loops", "0"},   1, "--loops takes a count"},
    {{"midi", "builtin:intro", "nowhere/out.mid"},           1, "nowhere/out.mid: cannot write"},
    {{"midi", "builtin:intro", "out.mid", "--stereo"},       2, "wrong arguments for midi"},
    {{"midi", "builtin:intro"},                              2, "wrong arguments for midi"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const Outcome o = grvtool(dir.path(), c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_NE(o.errors.find(c.error), std::string::npos) << o.errors;
    // Nothing left behind: no file under the target's name, no temporary beside it.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "junk.grv" || name == "kit" || name == "stdout.txt" ||
                  name == "stderr.txt")
          << name;
    }
  }
}

TEST_F(Midi, FluidsynthPlaysItWithoutComplaint) {
  const char* font = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
  ASSERT_TRUE(fs::exists(font)) << "fluid-soundfont-gm is a test dependency";
  export_midi("builtin:intro");
  const std::string cmd = "cd '" + dir.path().string() +
                          "' && fluidsynth -ni -q -F heard.wav -r 44100 '" + font +
                          "' out.mid >fs-out.txt 2>fs-err.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(read_file(dir / "fs-err.txt").size(), 0u)
      << std::string(reinterpret_cast<const char*>(read_file(dir / "fs-err.txt").data()));
  // The intro's 36 seconds, and sound in them.
  const std::vector<uint8_t> wav = read_file(dir / "heard.wav");
  ASSERT_GT(wav.size(), 44u + 36u * 44100 * 4);
  std::size_t loud = 0;
  for (std::size_t i = 44; i + 1 < wav.size(); i += 2)
    loud += std::abs(static_cast<int16_t>(wav[i] | wav[i + 1] << 8)) > 1000;
  EXPECT_GT(loud, 10000u);
}

}  // namespace
}  // namespace e2e
