/*
 * Sets up the kernel for the fuzz targets, checks the program it holds, and plays that program
 * into a counting sink in place of the card. The steps pass data through the kernel's globals, so
 * one thread at a time may use them. play_program takes pattern numbers from the song untested, so
 * check_program has to come first. Material whose digest is still in a process-wide table is not
 * played again.
 */
#include "common.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "audio_fifo.h"
#include "grvkern.h"
#include "sblast.h"
#include "standard_pc.h"

namespace fs = std::filesystem;

namespace fuzz {

void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "fuzz: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  std::fflush(stderr);
  std::abort();
}

namespace {

// In memory where the host has it: a campaign saves files by the million.
fs::path make_scratch() {
  std::error_code ec;
  const fs::path shm = "/dev/shm";
  const fs::path base =
      fs::is_directory(shm, ec) && access(shm.c_str(), W_OK) == 0 ? shm : fs::temp_directory_path();
  std::string templ = (base / "grvfuzz-XXXXXX").string();
  // mkdtemp writes the unique name over the six X's in place, so processes running side by side
  // get separate directories.
  if (mkdtemp(templ.data()) == nullptr) fail("cannot make a scratch directory");
  return templ;
}

void remove_scratch() {
  std::error_code ec;
  fs::remove_all(scratch(), ec);
}

}  // namespace

const fs::path& scratch() {
  static const fs::path dir = [] {
    fs::path d = make_scratch();
    std::atexit(remove_scratch);
    return d;
  }();
  return dir;
}

// In scratch directory /tmp/grvfuzz-ab12cd, the name A.GRV gives C:\tmp\grvfuzz-ab12cd\A.GRV. Pass
// a relative name: an absolute one would replace the directory.
std::string scratch_dos(const std::string& name) {
  std::string s = "C:" + (scratch() / name).string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

void write_bytes(const fs::path& path, const uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) fail("cannot write", path.string());
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void SpeakerHost::pump(pc::Machine& machine) {
  if (machine.audio) machine.audio->drain_until(clock_);
}

void ensure_pc() {
  // Built on the first call and kept until exit, so later calls reuse it. No card is needed, as
  // play_once installs its own sink.
  static std::unique_ptr<pc::Pc> machine = [] {
    pc::PcOptions o;
    o.install_card = false;
    o.environment = std::vector<std::string>{};
    o.start_dir = scratch().string();
    return std::make_unique<pc::Pc>(nullptr, o);
  }();
}

void fresh_kernel() {
  ensure_pc();
  if (!dsq_setup_offline()) fail("the built-in kit was refused");
}

namespace {

bool ended_text(const char* s, std::size_t n) {
  return std::memchr(s, 0, n) != nullptr;
}

// A hit's place as a fraction of the pattern: a before b when a.n / a.d < b.n / b.d.
long place(const HIT& a, const HIT& b) {
  // Cross-multiplying avoids rounding: 3/12 and 4/16 give 3 * 16 - 4 * 12 = 0, the same place; 1/8
  // against 1/12 gives 12 - 8 = 4, so a is later.
  return long{a.nslice} * b.dslice - long{b.nslice} * a.dslice;
}

void check_pattern(int idx) {
  const PATTERN& p = pattern[idx];
  const std::string at = "pattern " + std::to_string(idx);
  FUZZ_CHECK(ended_text(p.name, sizeof p.name), at + ": name without its end");
  FUZZ_CHECK(p.slices_per_beat >= 2 && p.slices_per_beat <= 4, at + ": slices per beat");
  FUZZ_CHECK(p.dslice == 4 * p.slices_per_beat, at + ": slices");
  // The count includes the end marker, so a pattern without hits has 1. It is tested before it
  // serves as an index.
  FUZZ_CHECK(p.hit_ttl >= 1 && p.hit_ttl <= MAX_HITS, at + ": hit count");
  const HIT& end = p.hit[p.hit_ttl - 1];
  FUZZ_CHECK(end.nslice == END_SLICE && end.dslice == END_SLICE, at + ": end marker");
  for (int i = 0; i + 1 < p.hit_ttl; ++i) {
    const HIT& h = p.hit[i];
    const std::string hit = at + " hit " + std::to_string(i);
    FUZZ_CHECK(h.dslice == 8 || h.dslice == 12 || h.dslice == 16, hit + ": stored resolution");
    FUZZ_CHECK(h.nslice < h.dslice, hit + ": outside the pattern");
    FUZZ_CHECK(h.volume <= 127, hit + ": volume");
    if (i == 0) continue;
    const long order = place(h, p.hit[i - 1]);
    FUZZ_CHECK(order >= 0, hit + ": out of time order");
    // Time order is proved up to this hit, so hits at one place are neighbours and the walk back
    // stops at the first other place. One key at 2/8 and 4/16 counts as twice.
    for (int j = i - 1; j >= 0 && place(p.hit[j], h) == 0; --j)
      FUZZ_CHECK(p.hit[j].midicode != h.midicode, hit + ": its key twice at one place");
  }
}

}  // namespace

void check_program() {
  FUZZ_CHECK(std::memcmp(grvhdr.signature, drumfilesig, sizeof grvhdr.signature) == 0,
             "header signature");
  FUZZ_CHECK(grvhdr.version == 1, "header version");
  FUZZ_CHECK(ended_text(grvhdr.name, sizeof grvhdr.name), "program name without its end");
  FUZZ_CHECK(grvhdr.pattern_ttl >= 0 && grvhdr.pattern_ttl <= MAX_PATTERNS, "pattern count");
  FUZZ_CHECK(grvhdr.song_ttl >= 0 && grvhdr.song_ttl <= MAX_SONG_LINES, "song length");
  FUZZ_CHECK(grvhdr.tempo >= 50 && grvhdr.tempo <= 200, "tempo");
  // Patterns beyond pattern_ttl are checked too, because play_program goes through the whole
  // table.
  for (int idx = 0; idx < MAX_PATTERNS; ++idx) check_pattern(idx);
  for (int i = 0; i < grvhdr.song_ttl; ++i)
    FUZZ_CHECK(song[i].songcode != 0 || song[i].param < MAX_PATTERNS,
               "song line " + std::to_string(i) + " plays no pattern");
}

long slice_frames(int slices_per_beat, int tempo) {
  // At 4 slices a beat and tempo 100 this is 600000 / 400 = 1500 frames, any fraction dropped.
  // Tempo must not be 0; check_program holds it to 50 to 200.
  const long f = 600000L / (long{slices_per_beat} * tempo);
  return f < MAX_SLICE_FRAMES ? f : MAX_SLICE_FRAMES;
}

namespace {

struct Sink {
  Played played;
  bool stereo = false;
  std::string fault;
};
// The callback gets no context argument, so play_once points this at its own Sink for the length
// of a pass.
Sink* sink = nullptr;

// Faults are only noted here; play_once reports them after the transport has stopped. len counts
// bytes, so 3000 in stereo are 1500 frames. The buffer must hold len + 1 bytes for the closing 0.
int take_block(uint8_t* sample, uint32_t len, uint16_t rate, uint8_t mixmask) {
  Sink& s = *sink;
  const uint32_t per_frame = s.stereo ? 2 : 1;
  const uint32_t frames = len / per_frame;
  bool slice_length = false;
  for (int spb = 2; spb <= 4; ++spb)
    slice_length = slice_length || frames == static_cast<uint32_t>(slice_frames(spb, grvhdr.tempo));
  // What reaches the mixer stays in its range, whatever the settings or the program held.
  for (const TRAK& t : trak) {
    if (t.len == 0 || !s.fault.empty()) continue;
    if (t.volume < 0 || t.volume > 127) s.fault = "a voice's volume out of range";
    if (t.pan < 0 || t.pan > 8) s.fault = "a voice's place out of range";
    if (t.pos > t.len) s.fault = "a voice past its sample";
  }
  if (s.fault.empty()) {
    if (rate != OUTPUT_RATE) s.fault = "block at another rate";
    if ((mixmask != 0) != s.stereo) s.fault = "block mixed in the other mode";
    if (len % per_frame != 0 || !slice_length) s.fault = "block not one slice long";
    if (sample[len] != 0) s.fault = "block without its closing 0";
  }
  ++s.played.slices;
  s.played.frames += frames;
  return 1;
}

int sink_idle() {
  return 0;
}

const SB_DIGITAL_SINK counting_sink{take_block, sink_idle};

}  // namespace

Played play_once(int pat, bool stereo) {
  Sink s;
  s.stereo = stereo;
  sink = &s;
  stereo_available = 1;
  cfg.stereo = stereo ? 1 : 0;
  loop = 0;
  long expected = 0;  // slices
  if (pat >= 0) {
    forced_pattern = static_cast<int16_t>(pat);
    expected = pattern[pat].dslice;
  } else {
    for (int i = 0; i < grvhdr.song_ttl; ++i)
      if (song[i].songcode == 0) expected += pattern[song[i].param].dslice;
  }
  sb_digital_sink(&counting_sink);
  dsq_command(pat >= 0 ? DSQ_FORCED_PATTERN : DSQ_ACTIVE, 0);
  const long guard = expected + 2L * NUM_OUTVOC;
  while (dsq_state != DSQ_INACTIVE && s.played.slices <= guard) post_trap();
  // Read before the stop command, which could hide a transport still running after the guard ended
  // the loop. The stop comes before the sink is removed, so no block arrives while the pointer is
  // null.
  s.played.ended = dsq_state == DSQ_INACTIVE;
  dsq_command(DSQ_INACTIVE, 0);
  sb_digital_sink(nullptr);
  sink = nullptr;
  FUZZ_CHECK(s.fault.empty(), s.fault);
  FUZZ_CHECK(s.played.ended, "the transport did not stop after one pass");
  FUZZ_CHECK(s.played.slices == expected, std::to_string(s.played.slices) + " slices played, " +
                                              std::to_string(expected) + " in the pass");
  return s.played;
}

namespace {

// What a pattern plays from: its resolution and its hits up to the end marker.
uint64_t pattern_digest(int idx, uint64_t salt) {
  const PATTERN& p = pattern[idx];
  // A hit count out of range digests as no hits, which keeps the read inside the array.
  const int n = p.hit_ttl >= 1 && p.hit_ttl <= MAX_HITS ? p.hit_ttl : 0;
  uint64_t h = digest(&p.dslice, sizeof p.dslice, salt ^ static_cast<uint64_t>(p.slices_per_beat));
  return digest(p.hit, sizeof(HIT) * static_cast<std::size_t>(n), h);
}

}  // namespace

void play_program(uint64_t salt) {
  // Tempo sets the slice lengths, so the same pattern at another tempo must get a new key.
  salt ^= static_cast<uint64_t>(grvhdr.tempo) << 48;
  uint64_t song_key = digest(song, sizeof(SONG_ENTRY) * grvhdr.song_ttl, salt ^ 1);
  bool playable = false;
  for (int i = 0; i < grvhdr.song_ttl; ++i) {
    if (song[i].songcode != 0) continue;
    playable = true;
    // Chains in the pattern digests in song order, so a changed pattern makes the song new even
    // when its lines stay the same.
    song_key = digest(&song_key, sizeof song_key, pattern_digest(song[i].param, salt));
  }
  if (playable && !seen_before(song_key)) play_once(-1, true);
  for (int idx = 0; idx < MAX_PATTERNS; ++idx)
    if (!seen_before(pattern_digest(idx, salt) ^ 2)) play_once(idx, false);
}

uint64_t digest(const void* data, std::size_t size, uint64_t seed) {
  // FNV-1a, 64 bits.
  uint64_t h = 0xcbf29ce484222325ull ^ seed;
  const auto* p = static_cast<const uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

bool seen_before(uint64_t key) {
  static std::vector<uint64_t> table(std::size_t{1} << 20, 0);
  // The low 20 bits pick the slot, which needs a power-of-two size. A new key overwrites the old
  // one, so memory stays fixed and a key pushed out counts as new again.
  uint64_t& slot = table[key & (table.size() - 1)];
  if (slot == key) return true;
  slot = key;
  return false;
}

std::vector<std::string> lines(const uint8_t* data, std::size_t size, std::size_t max_lines) {
  // Starting with one line means empty input gives one empty line. With max_lines 2, the three
  // lines a, b, c give a and b, and the rest is dropped.
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      if (out.size() == max_lines) break;
      out.emplace_back();
    } else {
      out.back() += static_cast<char>(data[i]);
    }
  }
  return out;
}

}  // namespace fuzz
