#include "midi_notes.h"

#include <cmath>
#include <cstring>

namespace {

// clang-format off
// The kit's toms and the General MIDI keys of their sounds.
struct TOM { int stored; uint8_t sound; };
const TOM toms[] = {
  {41, 50},  // Hi Tom: High Tom
  {43, 47},  // Me Tom: Low-Mid Tom
  {45, 43},  // Lo Tom: High Floor Tom
};
// clang-format on

constexpr uint8_t NO_NOTE = 255;

}  // namespace

uint8_t midi_note_key(int key, MidiKeys keys) {
  if (key < 0 || key > 127) {
    return NO_NOTE;
  }
  if (keys == MidiKeys::sound) {
    for (const TOM& t : toms) {
      if (t.stored == key) {
        return t.sound;
      }
    }
  }
  return static_cast<uint8_t>(key);
}

uint8_t midi_note_velocity(int volume, MidiVelocity velocity) {
  if (volume <= 0) {
    return 0;
  }
  if (volume > 127) {
    volume = 127;
  }
  if (velocity == MidiVelocity::linear) {
    return static_cast<uint8_t>(volume);
  }
  // At least 1 (a hit sounds), at most 127.
  const long v = std::lround(127.0 * std::sqrt(static_cast<double>(volume) / 127.0));
  return static_cast<uint8_t>(v < 1 ? 1 : v > 127 ? 127 : v);
}

bool parse_midi_keys(const char* text, MidiKeys& out) {
  if (std::strcmp(text, "sound") == 0) {
    out = MidiKeys::sound;
  } else if (std::strcmp(text, "stored") == 0) {
    out = MidiKeys::stored;
  } else {
    return false;
  }
  return true;
}

bool parse_midi_velocity(const char* text, MidiVelocity& out) {
  if (std::strcmp(text, "sqrt") == 0) {
    out = MidiVelocity::root;
  } else if (std::strcmp(text, "linear") == 0) {
    out = MidiVelocity::linear;
  } else {
    return false;
  }
  return true;
}
