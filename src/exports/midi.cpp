#include "midi.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "grvkern.h"
#include "player.h"

namespace {

constexpr uint32_t TICKS_PER_BEAT = MIDI_TICKS_PER_BEAT;
// A short fixed note: a sixty-fourth, always over before the next slice begins.
constexpr uint32_t NOTE_TICKS = TICKS_PER_BEAT / 16;
constexpr uint8_t NOTE_ON = 0x99;  // channel 10, the General MIDI percussion channel
constexpr uint8_t NOTE_OFF = 0x89;
constexpr uint8_t META = 0xFF;
constexpr uint8_t META_TRACK_NAME = 0x03;
constexpr uint8_t META_MARKER = 0x06;
constexpr uint8_t META_END = 0x2F;
constexpr uint8_t META_TEMPO = 0x51;
constexpr uint8_t META_TIME_SIGNATURE = 0x58;
constexpr uint32_t US_PER_FRAME = 1000000 / OUTPUT_RATE;
constexpr std::size_t TRACK_LENGTH_AT = 18;  // after MThd and the track's "MTrk"

// The one track, written as the events come: a delta time before each MIDI event.
class MidiTrack final : public DSQ_LISTENER {
 public:
  MidiTrack(EXPORT_OUT& file, const MIDI_OPTIONS& options) : file_(file), options_(options) {}

  bool begin(const char* program_name) {
    const uint8_t head[] = {'M',
                            'T',
                            'h',
                            'd',
                            0,
                            0,
                            0,
                            6,
                            0,
                            0,
                            0,
                            1,
                            static_cast<uint8_t>(TICKS_PER_BEAT >> 8),
                            static_cast<uint8_t>(TICKS_PER_BEAT & 0xFF),
                            'M',
                            'T',
                            'r',
                            'k',
                            0,
                            0,
                            0,
                            0};
    put(head, sizeof head);
    start_ = sizeof head;
    const std::size_t name_len = std::strlen(program_name);
    if (name_len > 0) {
      meta(0, META_TRACK_NAME, program_name, name_len);
      meta(0, META_MARKER, program_name, name_len);
    }
    const uint8_t four_four[] = {4, 2, 24, 8};  // 4/4, a click a beat, 8 32nds a beat
    meta(0, META_TIME_SIGNATURE, four_four, sizeof four_four);
    return ok_;
  }

  void dsq_event(const DSQ_EVENT& e) override {
    switch (e.kind) {
      case DSQ_EV_LINE: {
        notes_off();
        const PATTERN& p = pattern[e.pattern];
        const std::string name = p.name[0] != '\0'
                                     ? std::string(p.name, strnlen(p.name, sizeof p.name))
                                     : "Pattern " + std::to_string(e.pattern);
        meta(next_, META_MARKER, name.data(), name.size());
        break;
      }
      case DSQ_EV_SLICE: {
        notes_off();
        now_ = next_;
        // The beat as the mixer plays it: its slices' frames, which the division by the tempo
        // rounds, so the file keeps time with the render to the microsecond; or the program's
        // tempo exactly.
        const uint32_t per_beat = e.dslice >= 4 ? static_cast<uint32_t>(e.dslice / 4) : 1;
        const uint32_t us =
            options_.exact_tempo ? exact_us_per_beat() : e.frames * per_beat * US_PER_FRAME;
        if (us != tempo_us_ && us > 0 && us < (1u << 24)) {
          tempo_us_ = us;
          const uint8_t t[] = {static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8),
                               static_cast<uint8_t>(us)};
          meta(now_, META_TEMPO, t, sizeof t);
        }
        next_ = now_ + TICKS_PER_BEAT / per_beat;
        break;
      }
      case DSQ_EV_VOICE:
        note_on(midi_note_key(e.key, options_.keys),
                midi_note_velocity(e.hit_volume, options_.velocity));
        break;
      case DSQ_EV_END:
        notes_off();
        ended_ = true;
        break;
      default:
        break;
    }
  }

  // The end of the track at the end of the last slice, and the track's length.
  bool finish() {
    if (!ended_) {
      return false;
    }
    const uint8_t end[] = {0};
    meta(next_, META_END, end, 0);
    flush();
    const uint64_t len = written_ - start_;
    if (len > 0xFFFFFFFFu) {
      error_ = EFBIG;
      return false;
    }
    const uint8_t l[] = {static_cast<uint8_t>(len >> 24), static_cast<uint8_t>(len >> 16),
                         static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)};
    if (ok_ && !file_.write_at(l, sizeof l, TRACK_LENGTH_AT)) {
      ok_ = false;
      error_ = errno;
    }
    return ok_;
  }
  uint64_t notes() const { return notes_; }
  int error() const { return error_; }  // errno of the write that failed
  uint32_t ticks() const { return next_; }

 private:
  void note_on(uint8_t key, uint8_t velocity) {
    if (key > 127 || velocity == 0) {  // no note for it
      return;
    }
    for (uint8_t k : sounding_) {
      if (k == key) {
        return;  // two hits of one key in one slice: the slice's note is already there
      }
    }
    at(now_);
    const uint8_t on[] = {NOTE_ON, key, velocity};
    put(on, sizeof on);
    sounding_.push_back(key);
    ++notes_;
  }

  static uint32_t exact_us_per_beat() {
    const auto t = static_cast<uint32_t>(grvhdr.tempo > 0 ? grvhdr.tempo : 1);
    return (60000000u + t / 2) / t;
  }

  // The notes of the slice before, ended where the next slice begins, or a sixty-fourth after
  // they began.
  void notes_off() {
    const uint32_t off_at = options_.length == MidiNoteLength::slice ? next_ : now_ + NOTE_TICKS;
    for (uint8_t k : sounding_) {
      at(off_at);
      const uint8_t off[] = {NOTE_OFF, k, 0};
      put(off, sizeof off);
    }
    sounding_.clear();
  }

  void meta(uint32_t tick, uint8_t type, const void* data, std::size_t len) {
    at(tick);
    const uint8_t h[] = {META, type};
    put(h, sizeof h);
    var(static_cast<uint32_t>(len));
    put(data, len);
  }

  // The delta time to `tick`; events are written in time order.
  void at(uint32_t tick) {
    var(tick >= last_tick_ ? tick - last_tick_ : 0);
    last_tick_ = tick > last_tick_ ? tick : last_tick_;
  }

  void var(uint32_t v) {
    uint8_t b[5];
    int n = 0;
    b[n++] = static_cast<uint8_t>(v & 0x7F);
    while ((v >>= 7) != 0) {
      b[n++] = static_cast<uint8_t>(0x80 | (v & 0x7F));
    }
    while (n > 0) {
      put(&b[--n], 1);
    }
  }

  void put(const void* data, std::size_t len) {
    const auto* p = static_cast<const uint8_t*>(data);
    buf_.insert(buf_.end(), p, p + len);
    written_ += len;
    if (buf_.size() >= (1u << 16)) {
      flush();
    }
  }

  void flush() {
    if (!buf_.empty() && ok_ && !file_.write_all(buf_.data(), buf_.size())) {
      ok_ = false;
      error_ = errno;
      dsq_command(DSQ_INACTIVE, 0);  // nothing more can be written: stop the run
    }
    buf_.clear();
  }

  EXPORT_OUT& file_;
  MIDI_OPTIONS options_;
  std::vector<uint8_t> buf_;
  std::vector<uint8_t> sounding_;
  uint64_t written_ = 0;
  std::size_t start_ = 0;
  uint32_t now_ = 0;        // where the slice playing began
  uint32_t next_ = 0;       // where the next slice begins
  uint32_t last_tick_ = 0;  // of the last event written
  uint32_t tempo_us_ = 0;
  uint64_t notes_ = 0;
  bool ended_ = false;
  bool ok_ = true;
  int error_ = 0;
};

}  // namespace

bool parse_midi_note_length(const char* text, MidiNoteLength& out) {
  if (std::strcmp(text, "slice") == 0) {
    out = MidiNoteLength::slice;
  } else if (std::strcmp(text, "short") == 0) {
    out = MidiNoteLength::short_note;
  } else {
    return false;
  }
  return true;
}

bool midi_export(const RENDER_REQUEST& req, const MIDI_OPTIONS& options, EXPORT_OUT& out,
                 MIDI_RESULT& result, EXPORT_ERROR& error) {
  MidiTrack track(out, options);
  const char* why = nullptr;
  const std::string name(grvhdr.name, strnlen(grvhdr.name, sizeof grvhdr.name));
  if (!track.begin(name.c_str()) || !render_run(req, nullptr, &track, &why)) {
    if (why != nullptr) {
      error.kind = EXPORT_ERROR::Kind::program;
      error.text = why;
    } else {
      error.kind = EXPORT_ERROR::Kind::write;
    }
    return false;
  }
  if (!track.finish()) {
    error.kind = EXPORT_ERROR::Kind::write;
    error.err = track.error();
    return false;
  }
  result.notes = track.notes();
  result.ticks = track.ticks();
  return true;
}

bool midi_file_bytes(const RENDER_REQUEST& req, const MIDI_OPTIONS& options,
                     std::vector<uint8_t>& bytes, MIDI_RESULT& result, EXPORT_ERROR& error) {
  MemoryOut out;
  if (!midi_export(req, options, out, result, error)) {
    return false;
  }
  bytes = std::move(out.bytes);
  return true;
}
