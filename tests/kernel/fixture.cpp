/*
 * Builds the test inputs and the surroundings every kernel test runs in. BlockBuilder and
 * drum_file assemble storage blocks and drum files byte by byte, so a test can also produce
 * damaged ones; small_kit combines them into the block that SetUp attaches. set_pattern and
 * set_song skip the files and write the kernel's global tables, so they belong after the set-up,
 * which SetUp has already run when a test body starts.
 */
#include "fixture.h"

#include <fstream>
#include <random>

#include "dosfile.h"
#include "grvkern.h"
#include "sb_double.h"

namespace fs = std::filesystem;

// Stores the low byte first and drops everything above 16 bits: 0x010A becomes 0A 01.
void put16(Bytes& b, int v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

BlockBuilder::BlockBuilder() {
  const char marker[] = "[KITDAT]";
  bytes.assign(marker, marker + sizeof marker);  // with its NUL
}

// The length field has 16 bits and counts the payload alone, without the four bytes in front of
// it, so a payload must stay below 65536 bytes.
void BlockBuilder::record(uint8_t type, uint8_t key, const Bytes& payload) {
  bytes.push_back(type);
  bytes.push_back(key);
  put16(bytes, static_cast<int>(payload.size()));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
}

void BlockBuilder::instrument(uint8_t key, const std::string& name, const Bytes& samples) {
  Bytes p(name.begin(), name.end());
  p.push_back(0);
  const char head[] = "Creative Voice File";
  p.insert(p.end(), head, head + 19);
  p.push_back(0x1A);
  // The offset of the first data block, 26: 20 bytes of signature and three 16-bit words. The
  // version follows, then its check value, the version's complement plus 0x1234.
  put16(p, 0x001A);
  put16(p, 0x010A);
  put16(p, 0x1129);
  // The block length also covers the rate and codec bytes that precede the samples.
  const std::size_t block_len = samples.size() + 2;
  p.push_back(1);
  p.push_back(static_cast<uint8_t>(block_len & 0xFF));
  p.push_back(static_cast<uint8_t>((block_len >> 8) & 0xFF));
  p.push_back(static_cast<uint8_t>((block_len >> 16) & 0xFF));
  p.push_back(156);
  p.push_back(0);
  p.insert(p.end(), samples.begin(), samples.end());
  p.push_back(0);
  record(2, key, p);
}

// Works on a copy, so the builder's own bytes stay without the end byte and can serve as an
// unterminated block.
Bytes BlockBuilder::finish() const {
  Bytes b = bytes;
  b.push_back(0);
  return b;
}

Bytes drum_file(const FileProgram& prog) {
  Bytes b{'G', 'R', 'V', 'K', 'T', 0};
  put16(b, prog.version);
  for (int i = 0; i < 40; ++i)
    b.push_back(i < static_cast<int>(prog.name.size()) ? prog.name[i] : 0);
  put16(b, prog.pattern_ttl);
  put16(b, prog.song_ttl.value_or(static_cast<int>(prog.song.size())));
  put16(b, prog.tempo);
  for (int i = 0; i < 40; ++i) b.push_back(0);
  for (int idx = 0; idx < prog.pattern_ttl; ++idx) {
    FilePattern p;
    if (idx < static_cast<int>(prog.patterns.size()))
      p = prog.patterns[idx];
    else if (idx == 0)
      p.name = "REST";
    // Negative fields are derived from the hits: six hits and the marker give hit_ttl 7 and a size
    // of 50 + 6 * 7 = 92, where 50 is the fixed part of a pattern. A value of 0 or more is written
    // as it is, even if it contradicts the hits.
    const int hit_ttl = p.hit_ttl >= 0 ? p.hit_ttl : static_cast<int>(p.hits.size()) + 1;
    const int size = p.size >= 0 ? p.size : 50 + 6 * hit_ttl;
    put16(b, size);
    for (int i = 0; i < 20; ++i) b.push_back(i < static_cast<int>(p.name.size()) ? p.name[i] : 0);
    put16(b, 0);
    put16(b, p.slices_per_beat);
    put16(b, p.dslice >= 0 ? p.dslice : 4 * p.slices_per_beat);
    put16(b, hit_ttl);
    for (int i = 0; i < 20; ++i) b.push_back(0);
    for (const FileHit& h : p.hits) {
      b.push_back(static_cast<uint8_t>(h.nslice));
      b.push_back(static_cast<uint8_t>(h.dslice));
      b.push_back(static_cast<uint8_t>(h.key));
      b.push_back(static_cast<uint8_t>(h.volume));
      b.push_back(0);
      b.push_back(0);
    }
    // Without the marker hit_ttl still counts it, so the pattern is one entry shorter than it
    // claims.
    if (!p.no_marker) b.insert(b.end(), {127, 127, 0, 0, 0, 0});
  }
  for (auto [code, param] : prog.song) {
    b.push_back(static_cast<uint8_t>(code));
    b.push_back(static_cast<uint8_t>(param));
  }
  for (int i = 0; i < 8; ++i) b.push_back(0);
  return b;
}

void write_file(const fs::path& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that can't be opened gives an empty result, not an error.
Bytes read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

Bytes small_kit(const Bytes& intro, const Bytes& deflt, const Bytes& bye) {
  BlockBuilder k;
  if (!intro.empty()) k.program(0, intro);
  if (!deflt.empty()) k.program(1, deflt);
  if (!bye.empty()) k.program(2, bye);
  k.instrument(KEY_BASS, "Bass", Bytes(4001, 128 + 64));  // signed 64, 4000 played
  k.instrument(KEY_SNARE, "Snare", Bytes(2001, 128 + 100));
  k.instrument(KEY_HH_C, "HiHat-C", Bytes(1001, 128 + 10));
  k.instrument(KEY_HH_O, "HiHat-O", Bytes(9001, 128 + 20));
  k.instrument(KEY_RIDE, "Ride", Bytes(20001, 255));     // signed 127
  k.instrument(KEY_NEG, "Claps", Bytes(3001, 128 - 3));  // signed -3
  k.instrument(KEY_STICK, "Stick", Bytes(501, 128 + 30));
  return k.finish();
}

void KernelTest::SetUp() {
  old_dir_ = fs::current_path();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::random_device rd;
  std::string leaf = "grvk-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
                     std::to_string(rd());
  // The suite or test name may hold characters that can't stand in a directory name, such as the
  // slash of a parameterized test.
  for (char& c : leaf)
    if (c == '/' || c == '<' || c == '>') c = '_';
  dir_ = fs::temp_directory_path() / leaf;
  fs::create_directories(dir_);
  fs::current_path(dir_);
  machine_ = std::make_unique<pc::Machine>();
  pc::DosOptions dos;
  dos.start_dir = dir_.string();
  dos_ = std::make_unique<pc::Dos>(*machine_, dos);
  sbd_reset();
  sbd.post = nullptr;
  dosf_limit_writes(-1);
  // A fatal failure here makes GoogleTest skip the test body; TearDown still runs.
  ASSERT_EQ(setup_with(small_kit()), 1);
}

// Undoes SetUp in reverse: the player is stopped first, DOS goes before the machine it was built
// on, and the old directory is restored before the test's own is deleted. The error code keeps a
// failed deletion from throwing.
void KernelTest::TearDown() {
  dsq_command(DSQ_INACTIVE, 0);
  dos_.reset();
  machine_.reset();
  fs::current_path(old_dir_);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

int KernelTest::setup_with(const Bytes& block) {
  // The kernel is given a bare pointer and a later dsq_setup reads the same block again, so the
  // bytes must live as long as the fixture.
  block_ = block;
  kit_attach(block_.data(), static_cast<uint32_t>(block_.size()));
  return dsq_setup();
}

// Nothing is sorted or checked here: the caller gives the hits in time order and at most 63 of
// them, which leaves room for the marker.
void set_pattern(int idx, int slices_per_beat, const std::vector<FileHit>& hits) {
  PATTERN& p = pattern[idx];
  p.slices_per_beat = static_cast<int16_t>(slices_per_beat);
  p.dslice = static_cast<int16_t>(4 * slices_per_beat);
  int i = 0;
  for (const FileHit& h : hits)
    p.hit[i++] = HIT{static_cast<uint8_t>(h.nslice),
                     static_cast<uint8_t>(h.dslice),
                     static_cast<uint8_t>(h.key),
                     static_cast<uint8_t>(h.volume),
                     0,
                     0};
  p.hit[i++] = HIT{END_SLICE, END_SLICE, 0, 0, 0, 0};
  p.hit_ttl = static_cast<int16_t>(i);
}

void set_song(const std::vector<std::pair<int, int>>& lines) {
  int i = 0;
  for (auto [code, param] : lines)
    song[i++] = SONG_ENTRY{static_cast<uint8_t>(code), static_cast<uint8_t>(param)};
  grvhdr.song_ttl = static_cast<int16_t>(i);
}
