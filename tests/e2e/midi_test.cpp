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

  const Smf smf = export_midi("styles.grv");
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
  const Smf smf = export_midi("odd.grv");
  const std::vector<Note> got = notes_on(smf);
  const std::vector<Note> want = {
      {0, 35, 127}, {960, 38, 64}, {1920, 35, 1}, {1920 + 11 * 160, 42, 127}};
  EXPECT_EQ(got, want);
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
  const std::vector<Note> own = {{480, 38, 90}, {960, 41, 127}, {1440, 60, 127}};
  EXPECT_EQ(notes_on(export_midi("k.grv", {"--kit", "mine.KIT"})), own);
  const std::vector<Note> builtin = {{0, 35, 127}, {480, 38, 90}, {960, 41, 127}};
  EXPECT_EQ(notes_on(export_midi("k.grv")), builtin);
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
