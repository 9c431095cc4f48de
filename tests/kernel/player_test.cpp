// The player's stream: where passes, song lines and slices begin, and which hit starts which
// voice when, read against the drum file's own bytes; and the mixer's bytes made from it alone.
#include "player.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "datastorage.h"
#include "fixture.h"
#include "grvkern.h"
#include "mixslice.h"
#include "render.h"
#include "sb_double.h"

using PlayerTest = KernelTest;

namespace {

// Render calls put their failure text here; the assertions stream it, so a refused render says
// why.
const char* err = nullptr;

// Keeps a copy of each event in arrival order. of() filters by kind without reordering, so its
// results can be compared index by index with an expected list.
class Recorder final : public DSQ_LISTENER {
 public:
  void dsq_event(const DSQ_EVENT& e) override { events.push_back(e); }
  std::vector<DSQ_EVENT> of(DSQ_EVENT_KIND kind) const {
    std::vector<DSQ_EVENT> out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                 [kind](const DSQ_EVENT& e) { return e.kind == kind; });
    return out;
  }
  std::vector<DSQ_EVENT> events;
};

// Appends rendered bytes to a vector the caller owns. Only a reference is held, so the vector must
// outlive the sink.
class BytesSink final : public RENDER_SINK {
 public:
  explicit BytesSink(std::vector<uint8_t>& out) : out_(out) {}
  bool take(const uint8_t* b, uint32_t n) override {
    out_.insert(out_.end(), b, b + n);
    return true;
  }

 private:
  std::vector<uint8_t>& out_;
};

// Low byte first, then narrowed to 16 bits so the sign survives: bytes FF FF give -1, not 65535.
// at() throws on a truncated file instead of reading past its end.
int le16(const Bytes& b, std::size_t at) {
  return static_cast<int16_t>(b.at(at) | (b.at(at + 1) << 8));
}

// A drum file read from its documented layout, not through the kernel.
struct FileHitRec {
  // The place is the fraction nslice/dslice of the pattern, with a denominator of its own that may
  // differ from the pattern's slice count.
  int nslice, dslice, key, volume;
};
struct FilePatternRec {
  std::string name;
  int dslice;
  std::vector<FileHitRec> hits;
};
struct DrumFile {
  int tempo = 0;
  std::vector<FilePatternRec> patterns;
  // Each pair is a line's code and its pattern number; a line with a code other than 0 is reserved
  // and not played.
  std::vector<std::pair<int, int>> song;
};

// Patterns start at byte 94 and are of varying size, so they can only be found by walking from one
// to the next; the song lines follow directly after the last pattern.
DrumFile parse(const Bytes& b) {
  DrumFile f;
  const int pattern_ttl = le16(b, 48);
  const int song_ttl = le16(b, 50);
  f.tempo = le16(b, 52);
  std::size_t at = 94;
  for (int p = 0; p < pattern_ttl; ++p) {
    const int size = le16(b, at);
    FilePatternRec rec;
    rec.name = std::string(reinterpret_cast<const char*>(&b.at(at + 2)));
    rec.dslice = le16(b, at + 26);
    const int hit_ttl = le16(b, at + 28);
    // The count includes one closing entry that is not a hit, hence h + 1: a count of 3 reads the
    // 6-byte records at offsets 50 and 56 only.
    for (int h = 0; h + 1 < hit_ttl; ++h) {
      const std::size_t hat = at + 50 + 6 * static_cast<std::size_t>(h);
      rec.hits.push_back({b.at(hat), b.at(hat + 1), b.at(hat + 2), b.at(hat + 3)});
    }
    f.patterns.push_back(rec);
    // The stored size covers the whole pattern record from its own start, so stepping by it also
    // skips bytes not read here.
    at += static_cast<std::size_t>(size);
  }
  for (int s = 0; s < song_ttl; ++s, at += 2) f.song.emplace_back(b.at(at), b.at(at + 1));
  return f;
}

// What the player must say for a drum file played once from its first line: a hit sounds at
// the first slice at or after its place, in the file's order, if its key has an instrument.
struct Want {
  std::vector<DSQ_EVENT> lines, slices, voices;
  uint64_t end = 0;
};

// Works out the timeline by arithmetic, without running the player. It does read the kernel's
// current midimap and cfg, so the program has to be loaded before the call.
Want expected(const DrumFile& f) {
  Want w;
  uint64_t frame = 0;
  for (std::size_t line = 0; line < f.song.size(); ++line) {
    // A reserved line takes no time and gives no event, but still counts in song_idx, because line
    // is the index in the file.
    if (f.song[line].first != 0) continue;
    const int p = f.song[line].second;
    const FilePatternRec& pat = f.patterns.at(static_cast<std::size_t>(p));
    const int d = pat.dslice;
    // d / 4 is the slices per beat. 16 slices at tempo 100 give 600000 / (4 * 100) = 1500 frames;
    // 12 slices at tempo 50 would give 4000 and are held to 3500.
    const auto frames = static_cast<uint16_t>(std::min(600000 / (d / 4 * f.tempo), 3500));
    DSQ_EVENT e{};
    e.song_idx = static_cast<int16_t>(line);
    e.pattern = static_cast<int16_t>(p);
    e.dslice = static_cast<int16_t>(d);
    e.frame = frame;
    w.lines.push_back(e);
    for (int n = 0; n < d; ++n) {
      e.nslice = static_cast<int16_t>(n);
      e.frame = frame + static_cast<uint64_t>(n) * frames;
      e.frames = frames;
      w.slices.push_back(e);
    }
    for (const FileHitRec& h : pat.hits) {
      // The range test on the key stands before the midimap lookup, so keys above 127 do not index
      // the map.
      if (h.volume == 0 || h.key > 127 || midimap[h.key] == NO_INST) continue;
      // Division rounded up: 4/16 in 8 slices is (32 + 15) / 16 = 2, exactly on a slice, while
      // 1/16 in 12 slices is (12 + 15) / 16 = 1, the slice after its place.
      const int n = (h.nslice * d + h.dslice - 1) / h.dslice;  // the first slice at or after
      e.nslice = static_cast<int16_t>(n);
      e.frame = frame + static_cast<uint64_t>(n) * frames;
      e.frames = 0;
      e.key = static_cast<uint8_t>(h.key);
      e.hit_volume = static_cast<uint8_t>(h.volume);
      // Integer division truncates: a hit of 100 on an instrument at 127 gives 12700 / 128 = 99.
      e.volume = static_cast<int16_t>(h.volume * cfg.inst_vol[h.key] / 128);
      e.pan = cfg.inst_pan[h.key];
      w.voices.push_back(e);
    }
    frame += static_cast<uint64_t>(d) * frames;
  }
  w.end = frame;
  return w;
}

// Compares just the fields that line, slice and voice events have in common; the index is traced
// so a failure names the event.
void expect_position(const DSQ_EVENT& got, const DSQ_EVENT& want, std::size_t i) {
  SCOPED_TRACE(i);
  EXPECT_EQ(got.frame, want.frame);
  EXPECT_EQ(got.song_idx, want.song_idx);
  EXPECT_EQ(got.pattern, want.pattern);
  EXPECT_EQ(got.nslice, want.nslice);
  EXPECT_EQ(got.dslice, want.dslice);
}

// Plays the drum file `name` once, its song from the first line, and checks every event.
void check_song_against_file(const char* name, bool stereo) {
  const DrumFile f = parse(read_file(std::string(name) + ".GRV"));
  ASSERT_FALSE(f.song.empty());
  ASSERT_EQ(dsq_load(name), 1);
  // Has to follow dsq_load, since expected() uses the instrument map and mix settings in force at
  // this moment.
  const Want want = expected(f);

  Recorder rec;
  std::vector<uint8_t> out;
  BytesSink sink(out);
  RENDER_REQUEST req;
  req.stereo = stereo;
  ASSERT_EQ(render_run(req, &sink, &rec, &err), 1) << err;

  const auto passes = rec.of(DSQ_EV_PASS);
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0].frame, 0u);
  EXPECT_EQ(rec.events.front().kind, DSQ_EV_PASS);

  const auto lines = rec.of(DSQ_EV_LINE), slices = rec.of(DSQ_EV_SLICE);
  // The counts are asserted before the loops, which index both lists with the same i.
  ASSERT_EQ(lines.size(), want.lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) expect_position(lines[i], want.lines[i], i);
  ASSERT_EQ(slices.size(), want.slices.size());
  for (std::size_t i = 0; i < slices.size(); ++i) {
    expect_position(slices[i], want.slices[i], i);
    EXPECT_EQ(slices[i].frames, want.slices[i].frames) << i;
  }

  const auto voices = rec.of(DSQ_EV_VOICE);
  ASSERT_EQ(voices.size(), want.voices.size());
  for (std::size_t i = 0; i < voices.size(); ++i) {
    expect_position(voices[i], want.voices[i], i);
    EXPECT_EQ(voices[i].key, want.voices[i].key) << i;
    EXPECT_EQ(voices[i].hit_volume, want.voices[i].hit_volume) << i;
    EXPECT_EQ(voices[i].volume, want.voices[i].volume) << i;
    EXPECT_EQ(voices[i].pan, want.voices[i].pan) << i;
    // The voice number is the player's own choice and has no counterpart in the file, so only its
    // range is checked.
    EXPECT_LT(voices[i].voice, cfg.tracks) << i;
    // The event carries an instrument index; going back through inst must lead to the key that was
    // hit.
    EXPECT_EQ(inst[voices[i].inst].midicode, voices[i].key) << i;
  }

  const auto ends = rec.of(DSQ_EV_END);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].frame, want.end);
  EXPECT_EQ(rec.events.back().kind, DSQ_EV_END);
  EXPECT_EQ(out.size(), want.end * (stereo ? 2 : 1));  // the stream's frames are the output's
}

// The mixer's bytes from the events alone: each voice start loads a voice, each slice mixes.
std::vector<uint8_t> mix_from_events(const std::vector<DSQ_EVENT>& events, bool stereo) {
  struct V {
    const int8_t* s = nullptr;
    int len = 0, pos = 0, volume = 0, pan = 0;
  };
  V v[MAX_TRAKS];
  std::vector<uint8_t> out;
  std::vector<int> acc;
  auto flush = [&] {
    // Clipping happens once, after all voices are summed; clamping each voice would change the
    // result when loud voices of opposite sign cancel. Silence, a sum of 0, becomes 128.
    for (int a : acc) out.push_back(static_cast<uint8_t>(std::clamp(a + 128, 0, 255)));
    acc.clear();
  };
  int frames = 0;
  auto mix = [&] {
    acc.assign(static_cast<std::size_t>(stereo ? 2 * frames : frames), 0);
    for (V& x : v) {
      // pos stays in the voice between calls, so a long sample carries on in the next slice, and
      // one that ends mid-slice adds nothing more.
      for (int i = 0; i < frames && x.pos < x.len; ++i, ++x.pos) {
        // Division truncates toward zero: -3 at volume 99 is -297 / 128 = -2.
        const int d = static_cast<int16_t>(x.s[x.pos] * x.volume) / 128;
        if (stereo) {
          // Pan runs from 0 to 8, with 4 giving both sides the full value. A mono value of 63 at
          // pan 6 splits into 63 * 6 / 4 = 94 and 63 * 2 / 4 = 31.
          acc[2 * static_cast<std::size_t>(i)] += d * x.pan / 4;
          acc[2 * static_cast<std::size_t>(i) + 1] += d * (8 - x.pan) / 4;
        } else {
          acc[static_cast<std::size_t>(i)] += d;
        }
      }
    }
    flush();
  };
  for (const DSQ_EVENT& e : events) {
    if (e.kind == DSQ_EV_SLICE) {
      // A slice event comes before the voice starts that belong to it, so a slice can be mixed
      // only when the next one is announced. At the first event frames is still 0 and nothing is
      // due.
      if (frames > 0) mix();
      frames = e.frames;
    } else if (e.kind == DSQ_EV_VOICE) {
      // Loading a voice replaces whatever it was playing, which is how steals and hi-hat cuts come
      // out right without any rule here.
      v[e.voice] = V{inst[e.inst].sample, inst[e.inst].len, 0, e.volume, e.pan};
    }
  }
  // No further slice event follows the last slice, so it is mixed here.
  if (frames > 0) mix();
  return out;
}

}  // namespace

TEST_F(PlayerTest, PassesLinesAndSlicesOfALoopedSongSkippingReservedLines) {
  set_pattern(1, 2, {{0, 8, KEY_BASS, 127}});   // 8 slices of 3000 frames at tempo 100
  set_pattern(2, 3, {{3, 12, KEY_SNARE, 90}});  // 12 of 2000
  set_song({{0, 1}, {7, 2}, {0, 2}});
  Recorder rec;
  RENDER_REQUEST req;
  req.loops = 3;
  ASSERT_EQ(render_run(req, nullptr, &rec, &err), 1) << err;

  const auto passes = rec.of(DSQ_EV_PASS), lines = rec.of(DSQ_EV_LINE);
  // Both patterns last 24000 frames, so a pass is 48000 and the second playable line starts
  // halfway through it.
  const uint64_t pass_frames = 8 * 3000 + 12 * 2000;
  ASSERT_EQ(passes.size(), 3u);
  ASSERT_EQ(lines.size(), 6u);
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(passes[p].pass, p);
    EXPECT_EQ(passes[p].frame, p * pass_frames);
    EXPECT_EQ(lines[2 * p].song_idx, 0);
    EXPECT_EQ(lines[2 * p + 1].song_idx, 2);  // line 1 is reserved: skipped
    EXPECT_EQ(lines[2 * p + 1].frame, p * pass_frames + 24000);
    EXPECT_EQ(lines[2 * p + 1].pattern, 2);
  }
  const auto voices = rec.of(DSQ_EV_VOICE);
  ASSERT_EQ(voices.size(), 6u);
  // The snare sits at 3/12 of a 12-slice pattern, so it starts on slice 3 of the second line:
  // 24000 + 6000 = 30000.
  EXPECT_EQ(voices[1].frame, 24000u + 3 * 2000);
  EXPECT_EQ(voices[1].key, KEY_SNARE);
  EXPECT_EQ(rec.of(DSQ_EV_SLICE).size(), 3u * 20);
  ASSERT_EQ(rec.of(DSQ_EV_END).size(), 1u);
  EXPECT_EQ(rec.events.back().frame, 3 * pass_frames);

  const char* why = nullptr;
  // The length computed in advance has to equal the frame of the end event of the real run.
  EXPECT_EQ(render_frames(req, &why), 3 * pass_frames);
  req.pattern = 2;
  req.loops = 5;
  EXPECT_EQ(render_frames(req, &why), 5u * 12 * 2000);
  req.pattern = -1;
  set_song({});
  EXPECT_EQ(render_frames(req, &why), 0u);
  EXPECT_STREQ(why, "the song is empty");
}

TEST_F(PlayerTest, VoiceEventsFollowTheMixersVoiceRules) {
  cfg.tracks = 4;
  // Open hi-hat, then the closed one takes its voice; the same key twice reuses its voice;
  // a key without instrument and a volume of 0 start nothing.
  set_pattern(1, 4,
              {{0, 16, KEY_HH_O, 100},
               {0, 16, KEY_BASS, 127},
               {1, 16, KEY_HH_C, 100},
               {1, 16, KEY_BASS, 127},
               {3, 16, 99, 127},
               {4, 16, KEY_SNARE, 0}});
  forced_pattern = 1;
  Recorder rec;
  RENDER_REQUEST req;
  req.pattern = 1;
  ASSERT_EQ(render_run(req, nullptr, &rec, &err), 1) << err;
  const auto v = rec.of(DSQ_EV_VOICE);
  // Six hits but four starts: key 99 has no instrument and the snare's volume is 0.
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].key, KEY_HH_O);
  EXPECT_EQ(v[1].key, KEY_BASS);
  EXPECT_NE(v[0].voice, v[1].voice);
  EXPECT_EQ(v[2].voice, v[0].voice);  // the choke
  EXPECT_EQ(v[3].voice, v[1].voice);  // the same key
  EXPECT_EQ(v[2].frame, 1500u);
  EXPECT_EQ(v[3].frame, 1500u);
}

TEST_F(PlayerTest, TheMixersBytesComeFromTheStreamAlone) {
  for (bool stereo : {false, true}) {
    SCOPED_TRACE(stereo);
    cfg.tracks = 3;  // few voices: steals and cuts
    // Spreads the keys over all nine pan positions, 0 to 8.
    for (int k = 0; k < 128; ++k) cfg.inst_pan[k] = static_cast<int8_t>(k % 9);
    set_pattern(1, 4,
                {{0, 16, KEY_RIDE, 127},
                 {0, 16, KEY_BASS, 127},
                 {1, 16, KEY_HH_O, 80},
                 {2, 16, KEY_NEG, 127},
                 {3, 16, KEY_HH_C, 50},
                 {5, 16, KEY_SNARE, 127},
                 {5, 16, KEY_STICK, 100},
                 {9, 16, KEY_BASS, 60}});
    set_pattern(2, 3, {{1, 12, KEY_SNARE, 127}, {1, 16, KEY_RIDE, 40}, {11, 12, KEY_BASS, 127}});
    set_song({{0, 1}, {0, 2}, {0, 1}});
    // At 137 the divisions leave remainders: 600000 / 548 = 1094 frames for four slices per beat
    // and 600000 / 411 = 1459 for three.
    grvhdr.tempo = 137;  // slices of uneven lengths
    Recorder rec;
    std::vector<uint8_t> out;
    BytesSink sink(out);
    RENDER_REQUEST req;
    req.stereo = stereo;
    req.loops = 2;
    ASSERT_EQ(render_run(req, &sink, &rec, &err), 1) << err;
    const std::vector<uint8_t> again = mix_from_events(rec.events, stereo);
    ASSERT_EQ(again.size(), out.size());
    EXPECT_TRUE(again == out);
  }
}

TEST_F(PlayerTest, TheCardsRunSaysTheSameAsTheRender) {
  set_pattern(1, 4, {{0, 16, KEY_BASS, 127}, {6, 16, KEY_SNARE, 100}});
  forced_pattern = 1;
  loop = 1;
  Recorder rec;
  dsq_listen(&rec);
  dsq_command(DSQ_FORCED_PATTERN, 0);
  for (int n = 0; n < 40; ++n) sbd_block_end();
  dsq_command(DSQ_INACTIVE, 0);
  // The recorder is a local object, so it is detached before it goes out of scope.
  dsq_listen(nullptr);
  const auto passes = rec.of(DSQ_EV_PASS);
  ASSERT_GE(passes.size(), 2u);
  EXPECT_EQ(passes[1].frame, 16u * 1500);
  // What the card took is what the stream timed: the blocks' lengths are the slices'.
  const auto slices = rec.of(DSQ_EV_SLICE);
  // Slices are mixed ahead of the card, so the stream may hold more of them than blocks were
  // handed over; only the handed ones are compared.
  ASSERT_GE(slices.size(), sbd.blocks.size());
  for (std::size_t i = 0; i < sbd.blocks.size(); ++i)
    EXPECT_EQ(sbd.blocks[i].bytes.size(), slices[i].frames) << i;
}

TEST_F(PlayerTest, TheRingOutLetsEveryVoiceEnd) {
  set_pattern(1, 4, {{15, 16, KEY_RIDE, 127}});  // 20000 samples from the last slice
  RENDER_REQUEST req;
  req.pattern = 1;
  std::vector<uint8_t> plain, rung;
  ASSERT_EQ(render_program(req, plain, &err), 1);
  req.tail = true;
  ASSERT_EQ(render_program(req, rung, &err), 1);
  ASSERT_EQ(plain.size(), 16u * 1500);
  // The ride starts on slice 15, at frame 22500, and its 20000 samples run on past the pattern's
  // end at 24000, to frame 42500.
  ASSERT_EQ(rung.size(), 15u * 1500 + 20000);
  // The ring-out may only add frames at the end; the part both renders share must be identical.
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), rung.begin()));
  EXPECT_EQ(rung.back(), 128 + 127 * 126 / 128);  // the ride's last sample, at its volume
}

// The default program's patterns played as one song (the program has no song of its own), and
// the intro's song: every voice start where the drum file puts its hit.
TEST_F(PlayerTest, TheBuiltInProgramsPlayAsTheirDrumFilesSay) {
  kit_attach(datastorage, datastorage_len);
  ASSERT_EQ(dsq_setup(), 1);
  ASSERT_EQ(dsq_load_canned(DEFAULT_GRV), 1);
  ASSERT_EQ(grvhdr.song_ttl, 0);
  // Line i plays pattern i + 1, so pattern 0 is left out and the song has MAX_PATTERNS - 1 lines.
  for (int i = 0; i < MAX_PATTERNS - 1; ++i) song[i] = SONG_ENTRY{0, static_cast<uint8_t>(i + 1)};
  grvhdr.song_ttl = MAX_PATTERNS - 1;
  // Saved before the intro is loaded over it; the check needs a file on disk to parse and to load
  // again.
  ASSERT_EQ(dsq_save("STYLES"), 1);
  ASSERT_EQ(dsq_load_canned(INTRO_GRV), 1);
  ASSERT_EQ(dsq_save("INTRO"), 1);
  for (bool stereo : {false, true}) {
    SCOPED_TRACE(stereo);
    check_song_against_file("STYLES", stereo);
    check_song_against_file("INTRO", stereo);
  }
}
