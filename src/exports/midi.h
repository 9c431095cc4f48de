// A Standard MIDI File of what the render with the same request plays, made from the player's
// stream: one note on the percussion channel for every hit that sounds, at the slice where it
// sounds. Needs the kernel set up and a program loaded, as render_run does.
#pragma once

#include <cstdint>
#include <vector>

#include "export_out.h"
#include "midi_notes.h"
#include "render.h"

// 480 ticks a beat: 240, 160 or 120 a slice at 2, 3 or 4 slices a beat, none rounded.
inline constexpr uint32_t MIDI_TICKS_PER_BEAT = 480;

// How long a note lasts: its slice (its note-off where the next slice begins), or a short
// sixty-fourth, over before the next slice begins.
enum class MidiNoteLength { slice, short_note };
bool parse_midi_note_length(const char* text, MidiNoteLength& out);  // "slice", "short"

struct MIDI_OPTIONS {
  MidiKeys keys = MidiKeys::sound;
  MidiVelocity velocity = MidiVelocity::root;
  MidiNoteLength length = MidiNoteLength::slice;
  // One tempo event, the program's tempo exactly, instead of the tempo of the mixer's whole-frame
  // slices wherever it changes.
  bool exact_tempo = false;
};

struct MIDI_RESULT {
  uint64_t notes = 0;
  uint32_t ticks = 0;  // where the track ends
};

// The file's bytes into `out`; false with `error` set (a program that cannot be played, a write
// that failed).
bool midi_export(const RENDER_REQUEST& req, const MIDI_OPTIONS& options, EXPORT_OUT& out,
                 MIDI_RESULT& result, EXPORT_ERROR& error);
// The same into memory.
bool midi_file_bytes(const RENDER_REQUEST& req, const MIDI_OPTIONS& options,
                     std::vector<uint8_t>& bytes, MIDI_RESULT& result, EXPORT_ERROR& error);
