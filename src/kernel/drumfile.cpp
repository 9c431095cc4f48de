// Drum files: the program's records byte for byte, each pattern cut down to the hits it uses.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dosfile.h"
#include "dosio.h"
#include "drumimage.h"
#include "grvkern.h"
#include "loadfile.h"

namespace {

// clang-format off
constexpr uint16_t PATTERN_HEAD = 50;   // the fixed part of a stored pattern
constexpr uint16_t PATTERN_MIN  = PATTERN_HEAD + sizeof(HIT);  // the end marker alone
constexpr int16_t  TEMPO_MIN    = 50;
constexpr int16_t  TEMPO_MAX    = 200;
// clang-format on

char file_error[120];

// Both counts are checked before use: pattern_ttl bounds the read loop, and song_ttl sizes a read
// into an array of MAX_SONG_LINES.
bool header_good(const GRVHDR& h) {
  return h.song_ttl >= 0 && h.song_ttl <= MAX_SONG_LINES && h.pattern_ttl >= 0 &&
         h.pattern_ttl <= MAX_PATTERNS && h.version == 1 &&
         std::memcmp(h.signature, drumfilesig, sizeof h.signature) == 0;
}

// Texts the screens show and that the header keeps are ended; a tempo is held to what the
// application offers.
void repair_header(GRVHDR& h) {
  h.name[sizeof h.name - 1] = '\0';
  // Out-of-range tempos are mended rather than refused: 30 becomes 50 and 250 becomes 200.
  if (h.tempo < TEMPO_MIN) {
    h.tempo = TEMPO_MIN;
  }
  if (h.tempo > TEMPO_MAX) {
    h.tempo = TEMPO_MAX;
  }
}

// A hit carries its own dslice, which may differ from the pattern's, because dsq_inc_tableture
// changes the pattern's resolution without touching its hits.
bool resolution_good(int dslice) {
  return dslice == 8 || dslice == 12 || dslice == 16;
}

// The position of a as against b: <0 before, 0 at the same place, >0 after.
int compare_position(const HIT& a, const HIT& b) {
  // Cross-multiplying compares the fractions exactly, without division: 4/16 against 2/8 gives 4 *
  // 8 - 2 * 16 = 0, the same place. Only the sign has meaning.
  return a.nslice * b.dslice - b.nslice * a.dslice;
}

// Checks a stored pattern of `size` bytes against the invariants of a hit list; mends what is
// only out of range. Returns null when it may be played, else what is wrong.
const char* check_pattern(PATTERN& p, uint16_t size) {
  if (size < PATTERN_MIN) {
    return "too short for a pattern";
  }
  // hit_ttl counts the end marker, so 1 is an empty pattern. The range must hold before hit_ttl -
  // 1 is used as an index.
  if (p.hit_ttl < 1 || p.hit_ttl > MAX_HITS) {
    return "hit count out of range";
  }
  if (size != PATTERN_HEAD + sizeof(HIT) * p.hit_ttl) {
    return "size disagrees with its hit count";
  }
  if (p.slices_per_beat < 2 || p.slices_per_beat > 4 || p.dslice != 4 * p.slices_per_beat) {
    return "resolution is not 8, 12 or 16 slices";
  }
  HIT& marker = p.hit[p.hit_ttl - 1];
  if (marker.nslice != END_SLICE || marker.dslice != END_SLICE) {
    return "hit list has no end";
  }
  // The marker's other fields are zeroed, whatever the image held there.
  marker = HIT{END_SLICE, END_SLICE, 0, 0, 0, 0};
  int same_from = 0;  // first hit at the position of the hit before
  for (int i = 0; i < p.hit_ttl - 1; ++i) {
    HIT& h = p.hit[i];
    if (h.nslice == END_SLICE) {
      return "hit list ends early";
    }
    if (!resolution_good(h.dslice) || h.nslice >= h.dslice) {
      return "hit outside the pattern";
    }
    if (h.volume > 127) {
      h.volume = 127;
    }
    if (i == 0) {
      continue;
    }
    const int order = compare_position(h, p.hit[i - 1]);
    if (order < 0) {
      return "hits out of order";
    }
    // A later place starts a new group. With hits at 0/16, 4/16 and 2/8, the second sets same_from
    // to 1, and the third is then compared with the second alone.
    if (order > 0) {
      same_from = i;
      continue;
    }
    for (int j = same_from; j < i; ++j) {
      if (p.hit[j].midicode == h.midicode) {
        return "one key twice at one place";
      }
    }
  }
  p.name[sizeof p.name - 1] = '\0';
  return nullptr;
}

// A short read counts as failure, so callers need not tell the end of the data from a read error.
bool read_all(const GRV_SOURCE& src, void* dst, uint32_t n) {
  return src.read(src.ctx, dst, n) == n;
}

}  // namespace

void set_file_error(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(file_error, sizeof file_error, fmt, args);
  va_end(args);
}

const char* dsq_file_errmsg() {
  return file_error;
}

int read_drum_image(const GRV_SOURCE& src) {
  file_error[0] = '\0';
  GRVHDR h{};
  if (!read_all(src, &h, sizeof h) || !header_good(h)) {
    set_file_error("not a drum file");
    dsq_reset();
    return 0;
  }
  repair_header(h);
  // The header goes live before the patterns are read, so every failure from here on calls
  // dsq_reset.
  grvhdr = h;
  // Each pattern is read and checked aside; only a sound one replaces the table's entry.
  for (int16_t idx = 0; idx < grvhdr.pattern_ttl; ++idx) {
    // Starts as a copy of the table's entry; the image then overwrites its first p.size bytes.
    PATTERN p = pattern[idx];
    if (!read_all(src, &p.size, sizeof p.size)) {
      set_file_error("ends before pattern %d", idx);
      dsq_reset();
      return 0;
    }
    // A larger size would make the read below run past the end of p.
    if (p.size > sizeof(PATTERN)) {
      pattern[idx].size = 0;
      set_file_error("pattern %d: stored size %u beyond 440", idx, p.size);
      dsq_reset();
      return 0;
    }
    // Must come before the subtraction below: a size of 1 less the size field's own bytes would
    // wrap to a huge count.
    if (p.size < PATTERN_MIN) {
      set_file_error("pattern %d: %s", idx, "too short for a pattern");
      dsq_reset();
      return 0;
    }
    // The stored size includes the size field itself, already read, so the rest goes right behind
    // it.
    if (!read_all(src, reinterpret_cast<uint8_t*>(&p) + sizeof p.size, p.size - sizeof p.size)) {
      set_file_error("ends inside pattern %d", idx);
      dsq_reset();
      return 0;
    }
    if (const char* why = check_pattern(p, p.size)) {
      set_file_error("pattern %d: %s", idx, why);
      dsq_reset();
      return 0;
    }
    // Only the stored bytes are copied; slots behind the end marker keep what the table held.
    std::memcpy(&pattern[idx], &p, p.size);
  }
  if (grvhdr.song_ttl > 0) {
    SONG_ENTRY lines[MAX_SONG_LINES];
    const auto n = static_cast<uint32_t>(grvhdr.song_ttl);
    if (!read_all(src, lines, n * sizeof(SONG_ENTRY))) {
      set_file_error("ends inside the song");
      dsq_reset();
      return 0;
    }
    for (uint32_t i = 0; i < n; ++i) {
      // Only songcode 0 has its param checked as a pattern number. The limit is the table's size,
      // not pattern_ttl, so a line may name a pattern the image did not bring.
      if (lines[i].songcode == 0 && lines[i].param >= MAX_PATTERNS) {
        set_file_error("song line %u plays pattern %u, which does not exist", i, lines[i].param);
        dsq_reset();
        return 0;
      }
    }
    std::memcpy(song, lines, n * sizeof(SONG_ENTRY));
  }
  // Whatever follows the song, such as the trailer dsq_save writes, is left unread.
  return 1;
}

int dsq_save(const char* savename) {
  dsq_command(DSQ_INACTIVE, 0);
  file_error[0] = '\0';
  char name[MAXPATH];
  const int formed = filename_with_ext(savename, ".GRV", 1, name);
  if (formed != 1) {
    set_file_error(formed < 0 ? "path too long" : "no usable file name");
    return 0;
  }
  // Once this succeeds, dosf_end_save must be reached on every path, so a failed write below only
  // clears ok instead of returning.
  const int f = dosf_begin_save(name);
  if (f < 0) {
    set_file_error("cannot create %s: %s", name, dosf_error());
    return 0;
  }
  // Clamped so that the loop below stays inside the pattern table.
  const int16_t patterns = grvhdr.pattern_ttl < 0              ? 0
                           : grvhdr.pattern_ttl > MAX_PATTERNS ? MAX_PATTERNS
                                                               : grvhdr.pattern_ttl;
  bool ok = dosf_write(f, &grvhdr, sizeof grvhdr) == sizeof grvhdr;
  for (int16_t idx = 0; idx < patterns; ++idx) {
    PATTERN& p = pattern[idx];
    // Editing changes hit_ttl but not size, so size is worked out afresh here. check_pattern
    // demands exactly this value on loading.
    p.size = static_cast<uint16_t>(PATTERN_HEAD + sizeof(HIT) * p.hit_ttl);
    if (ok) {
      ok = dosf_write(f, &p, p.size) == p.size;
    }
  }
  if (ok && grvhdr.song_ttl > 0) {
    const auto bytes = static_cast<uint32_t>(grvhdr.song_ttl * sizeof(SONG_ENTRY));
    ok = dosf_write(f, song, bytes) == bytes;
  }
  const uint16_t trailer[4] = {0, 0, 0, 0};
  if (ok) {
    ok = dosf_write(f, trailer, sizeof trailer) == sizeof trailer;
  }
  // With ok at 0 the temporary file is dropped and the old drum file stays as it was.
  if (!dosf_end_save(f, ok ? 1 : 0)) {
    set_file_error("error writing %s: %s", name, dosf_error());
    return 0;
  }
  return 1;
}

int dsq_load(const char* loadname) {
  dsq_command(DSQ_INACTIVE, 0);
  file_error[0] = '\0';
  char name[MAXPATH];
  const int formed = filename_with_ext(loadname, ".GRV", 0, name);
  if (formed != 1) {
    set_file_error(formed < 0 ? "path too long: %s" : "no file named by %s", loadname);
    return 0;
  }
  // Opened before the reset, so a missing file leaves the program in memory alone; a file that
  // opens but proves bad leaves it reset.
  int f = dos_open(name, DOS_RDONLY);
  if (f < 0) {
    set_file_error("cannot open %s", name);
    return 0;
  }
  dsq_reset();
  GRV_SOURCE src{[](void* ctx, void* dst, uint32_t n) {
                   const int got = dos_read(*static_cast<int*>(ctx), dst, n);
                   // A negative result from dos_read becomes 0 bytes, which read_all sees as a
                   // short read.
                   return got > 0 ? static_cast<uint32_t>(got) : 0u;
                 },
                 &f};
  const int ok = read_drum_image(src);
  dos_close(f);
  return ok;
}

int dsq_load_image(const uint8_t* data, uint32_t len) {
  dsq_command(DSQ_INACTIVE, 0);
  file_error[0] = '\0';
  // Unlike dsq_load, this resets before looking at the data, so a bad image always costs the
  // current program.
  dsq_reset();
  struct MEMORY {
    const uint8_t* at;
    // Null data counts as empty, so the header read comes up short and the load fails with "not a
    // drum file".
    uint32_t left;
  } m{data, data != nullptr ? len : 0};
  GRV_SOURCE src{[](void* ctx, void* dst, uint32_t n) {
                   auto* mem = static_cast<MEMORY*>(ctx);
                   // Near the end only what is left is handed over: asked for 94 bytes with 10
                   // left, it returns 10 and read_all fails.
                   const uint32_t got = n < mem->left ? n : mem->left;
                   std::memcpy(dst, mem->at, got);
                   mem->at += got;
                   mem->left -= got;
                   return got;
                 },
                 &m};
  return read_drum_image(src);
}
