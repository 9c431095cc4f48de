/*
 * Runs the program through one shell command per call and hands back its exit status and captured
 * output. grvtool and grvtool_limited both end in run_grvtool, which captures into stdout.txt and
 * stderr.txt in the run's directory, so a second run there overwrites the first one's. The rest
 * encodes and decodes drum files and 8-bit WAV data byte by byte, so tests need none of the
 * program's code for it. make_grv and read_grv share one layout: a 94-byte header, patterns of
 * varying size, then song lines of two bytes.
 */
#include "e2e_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "shell_quote.h"

#ifndef GRVTOOL_EXE
#error "GRVTOOL_EXE names the program under test"
#endif

namespace e2e {

namespace {

using test_support::shell_quote;

// A file that cannot be opened gives an empty string, so callers cannot tell it from an empty
// file.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The top byte is widened to unsigned first: as an int, a byte of 0x80 or more shifted by 24 would
// reach the sign bit. 44 AC 00 00 gives 44100.
uint32_t le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
}
uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Low byte first, and only the low 16 bits are kept: 440 (0x01B8) is stored as B8 01.
void put16(uint8_t* p, int x) {
  p[0] = static_cast<uint8_t>(x);
  p[1] = static_cast<uint8_t>(x >> 8);
}

}  // namespace

RunDir::RunDir() {
  static int serial = 0;
  dir_ = fs::temp_directory_path() /
         ("grvtool-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
  // The process id and the serial number keep directories apart; this clears what an earlier
  // process with the same id may have kept.
  fs::remove_all(dir_);
  fs::create_directories(dir_);
}

RunDir::~RunDir() {
  if (::testing::Test::HasFailure()) {
    std::fprintf(stderr, "kept %s\n", dir_.c_str());
    return;
  }
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

namespace {
// `before` goes into the command unquoted, so it must be shell text that ends in an operator such
// as "&& ", or be empty.
Outcome run_grvtool(const fs::path& dir, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, const std::string& before,
                    int timeout_s) {
  std::string cmd = "cd " + shell_quote(dir.string()) + " && " + before + "env";
  // env takes the removals before the assignments that follow, so a name listed here can still be
  // set by `env`.
  for (const char* name : {"GROVIK_SCRIPT", "GROVIK_CAPTURE", "GROVIK_CARD", "GROVIK_AUDIO",
                           "GROVIK_JACK_TRANSPORT", "GROVIK_KIT", "BLASTER", "SOUND"}) {
    cmd += " -u " + std::string(name);
  }
  for (const auto& [name, value] : env) {
    if (!value.empty()) {
      cmd.append(" ").append(shell_quote(std::string(name).append("=").append(value)));
    }
  }
  // timeout sends the termination signal first and the kill signal five seconds later if the
  // program is still there.
  cmd += " timeout -k 5 " + std::to_string(timeout_s) + " " + shell_quote(GRVTOOL_EXE);
  for (const std::string& a : args) {
    cmd += " " + shell_quote(a);
  }
  cmd += " >stdout.txt 2>stderr.txt </dev/null";
  Outcome o;
  const int rc = std::system(cmd.c_str());
  // timeout itself exits with 124 when time ran out, and 137 (128 + 9) stands for the kill signal.
  // In those cases the status stays -1, as it would if the program chose one of these codes
  // itself.
  if (rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) != 124 && WEXITSTATUS(rc) != 137) {
    o.status = WEXITSTATUS(rc);
  }
  o.output = slurp(dir / "stdout.txt");
  o.errors = slurp(dir / "stderr.txt");
  return o;
}
}  // namespace

Outcome grvtool(const fs::path& dir, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env, int timeout_s) {
  return run_grvtool(dir, args, env, "", timeout_s);
}

// The limit is set in the shell that starts the program, so it also holds for the captured
// stdout.txt and stderr.txt.
Outcome grvtool_limited(const fs::path& dir, const std::vector<std::string>& args,
                        long max_file_blocks) {
  return run_grvtool(dir, args, {}, "ulimit -f " + std::to_string(max_file_blocks) + " && ", 120);
}

bool read_wav(const fs::path& path, Wav& wav) {
  const std::string s = slurp(path);
  const auto* b = reinterpret_cast<const uint8_t*>(s.data());
  if (s.size() < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0) {
    return false;
  }
  bool have_fmt = false;
  for (std::size_t at = 12; at + 8 <= s.size();) {
    const uint32_t len = le32(b + at + 4);
    const std::size_t body = at + 8;
    // Only format 1 with 8 bits a sample is accepted. A format chunk that is too short is stepped
    // over like an unknown one, and data met before a format is skipped too.
    if (std::memcmp(b + at, "fmt ", 4) == 0 && len >= 16 && body + 16 <= s.size()) {
      if (le16(b + body) != 1 || le16(b + body + 14) != 8) {
        return false;
      }
      wav.channels = le16(b + body + 2);
      wav.rate = static_cast<int>(le32(b + body + 4));
      have_fmt = true;
    } else if (std::memcmp(b + at, "data", 4) == 0 && have_fmt) {
      // A length beyond the file's end is cut to the bytes there are, so a truncated file still
      // reads as true with less data.
      const std::size_t n = std::min<std::size_t>(len, s.size() - body);
      wav.data.assign(b + body, b + body + n);
      return wav.channels > 0;
    }
    // Chunks are padded to an even length: one of 5 bytes with its body at 20 puts the next at 26.
    at = body + len + (len & 1);
  }
  return false;
}

// Expects one or two channels. frames() rounds down, so an odd last byte of a stereo file is left
// out.
std::vector<Frame> speaker_frames(const Wav& wav) {
  std::vector<Frame> f(wav.frames());
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (wav.channels == 1) {
      f[i].left = f[i].right = wav.data[i];
    } else {
      f[i].left = wav.data[2 * i];
      f[i].right = wav.data[2 * i + 1];
    }
  }
  return f;
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> make_grv(const std::string& name, int tempo,
                              const std::vector<Pattern>& patterns,
                              const std::vector<SongLine>& song) {
  uint8_t h[94] = {};
  std::memcpy(h, "GRVKT", 6);
  put16(h + 6, 1);
  // At most 39 bytes go into the 40-byte field, so a zero always ends it. Zeros inside `name` are
  // copied with what follows them.
  std::copy_n(name.data(), std::min<std::size_t>(name.size(), 39), h + 8);
  put16(h + 48, static_cast<int>(patterns.size()));
  put16(h + 50, static_cast<int>(song.size()));
  put16(h + 52, tempo);
  std::vector<uint8_t> f(h, h + sizeof h);
  for (const Pattern& p : patterns) {
    uint8_t r[440] = {};
    // One entry more than the hits, for the end marker. Hits past the 63rd are dropped, which
    // keeps the largest pattern at 50 + 6 * 64 = 434 bytes, within `r`.
    const int hit_ttl = static_cast<int>(std::min<std::size_t>(p.hits.size(), 63)) + 1;
    const int size = 50 + 6 * hit_ttl;
    // A hit's place is a fraction of four beats: at 4 slices a beat, slice 4 is stored as 4 of 16.
    const int dslice = 4 * p.slices_per_beat;
    put16(r, size);
    std::copy_n(p.name.data(), std::min<std::size_t>(p.name.size(), 19), r + 2);
    put16(r + 24, p.slices_per_beat);
    put16(r + 26, dslice);
    put16(r + 28, hit_ttl);
    uint8_t* at = r + 50;
    for (int i = 0; i + 1 < hit_ttl; ++i, at += 6) {
      const Hit& hit = p.hits[static_cast<std::size_t>(i)];
      at[0] = static_cast<uint8_t>(hit.slice);
      at[1] = static_cast<uint8_t>(dslice);
      at[2] = static_cast<uint8_t>(hit.key);
      at[3] = static_cast<uint8_t>(hit.volume);
    }
    at[0] = at[1] = 127;  // the end marker
    f.insert(f.end(), r, r + size);
  }
  for (const SongLine& l : song) {
    f.push_back(static_cast<uint8_t>(l.code));
    f.push_back(static_cast<uint8_t>(l.param));
  }
  f.insert(f.end(), 8, 0);
  return f;
}

std::vector<uint8_t> read_file(const fs::path& path) {
  const std::string s = slurp(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// On false, `out` may hold the part read so far.
bool read_grv(const std::vector<uint8_t>& b, GrvFile& out) {
  if (b.size() < 94 || std::memcmp(b.data(), "GRVKT", 6) != 0) {
    return false;
  }
  out = GrvFile{};
  out.name = std::string(reinterpret_cast<const char*>(b.data() + 8),
                         strnlen(reinterpret_cast<const char*>(b.data() + 8), 40));
  const int pattern_ttl = static_cast<int16_t>(le16(b.data() + 48));
  const int song_ttl = static_cast<int16_t>(le16(b.data() + 50));
  out.tempo = static_cast<int16_t>(le16(b.data() + 52));
  std::size_t at = 94;
  for (int p = 0; p < pattern_ttl; ++p) {
    if (at + 50 > b.size()) {
      return false;
    }
    const std::size_t size = le16(b.data() + at);
    GrvPattern pat;
    pat.name = std::string(reinterpret_cast<const char*>(b.data() + at + 2),
                           strnlen(reinterpret_cast<const char*>(b.data() + at + 2), 20));
    pat.dslice = static_cast<int16_t>(le16(b.data() + at + 26));
    const int hit_ttl = static_cast<int16_t>(le16(b.data() + at + 28));
    // Together the two tests keep the reads below inside the buffer: the hits fit the pattern, and
    // the pattern fits the file.
    if (size < 50 + 6 * static_cast<std::size_t>(hit_ttl) || at + size > b.size()) {
      return false;
    }
    // The last entry is the end marker and is left out: a count of 3 gives two hits.
    for (int h = 0; h + 1 < hit_ttl; ++h) {
      const uint8_t* x = b.data() + at + 50 + 6 * static_cast<std::size_t>(h);
      pat.hits.push_back({x[0], x[1], x[2], x[3]});
    }
    out.patterns.push_back(pat);
    at += size;
  }
  out.song_at = at;
  for (int l = 0; l < song_ttl; ++l, at += 2) {
    if (at + 2 > b.size()) {
      return false;
    }
    out.song.push_back({b[at], b[at + 1]});
  }
  return true;
}

// Keeps all bytes before the song, so the patterns stay as they were. The result ends with the
// last song line, without the eight zeros make_grv adds; bytes that do not read as a drum file
// give an empty vector.
std::vector<uint8_t> with_song(const std::vector<uint8_t>& bytes,
                               const std::vector<SongLine>& song) {
  GrvFile f;
  if (!read_grv(bytes, f)) {
    return {};
  }
  std::vector<uint8_t> b(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(f.song_at));
  b.at(50) = static_cast<uint8_t>(song.size() & 0xFF);
  b.at(51) = static_cast<uint8_t>(song.size() >> 8);
  for (const SongLine& l : song) {
    b.push_back(static_cast<uint8_t>(l.code));
    b.push_back(static_cast<uint8_t>(l.param));
  }
  return b;
}

std::map<int, int> kit_keys(const fs::path& dir) {
  const Outcome o = grvtool(dir, {"kit", "kit"});
  std::map<int, int> keys;
  std::istringstream lines(o.output);
  int index = 0;
  int key = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream l(line);
    l >> index >> key;
    // The length is the text after the last space, so what stands between key and length is not
    // parsed.
    const std::size_t len_at = line.find_last_of(' ');
    keys[key] = std::stoi(line.substr(len_at + 1));
  }
  return keys;
}

}  // namespace e2e
