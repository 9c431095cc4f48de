// A hit as a General MIDI note: the key and velocity the MIDI export gives it, for any host
// that sends notes (files, JACK). Pure functions of the hit; no kernel needed.
#pragma once

#include <cstdint>

// Keys: the drum file's own (`stored`), or General MIDI's for the sound (`sound`): the kit's
// toms stand on 41, 43 and 45, which General MIDI calls low floor, high floor and low tom.
enum class MidiKeys { sound, stored };
// Velocity: General MIDI synths' curves give back the drum machine's loudness from the square
// root of the volume (`root`, "sqrt"); `linear` is the volume itself.
enum class MidiVelocity { root, linear };

// The note key of a hit of `key` (a kit's key too: a tom's key is mapped the same way). Keys
// past 127 have no note: 255.
uint8_t midi_note_key(int key, MidiKeys keys);
// The note velocity of a hit of volume `volume` (0 to 127; past 127 as 127): 0 for a silent hit,
// which gives no note.
uint8_t midi_note_velocity(int volume, MidiVelocity velocity);

// The names on a command line: "sound"/"stored", "sqrt"/"linear"; false for any other.
bool parse_midi_keys(const char* text, MidiKeys& out);
bool parse_midi_velocity(const char* text, MidiVelocity& out);
