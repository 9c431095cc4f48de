// A hit as the MIDI export gives it: keys by sound or as stored, velocity by the square root or
// as the volume.
#include <gtest/gtest.h>

#include "midi_notes.h"

namespace {

TEST(MidiNotes, TheTomsTakeTheirSoundsKeysAndEveryOtherKeyStays) {
  struct Case {
    int key;
    int by_sound;
  };
  const Case cases[] = {
      {41, 50}, {43, 47}, {45, 43},                        // Hi, Me and Lo Tom
      {35, 35}, {36, 36}, {38, 38}, {42, 42},   {46, 46},  // kit sounds General MIDI already names
      {47, 47}, {50, 50}, {0, 0},   {127, 127},            // keys a kit's own records may carry
  };
  for (const Case& c : cases) {
    EXPECT_EQ(midi_note_key(c.key, MidiKeys::sound), c.by_sound) << "key " << c.key;
    EXPECT_EQ(midi_note_key(c.key, MidiKeys::stored), c.key) << "key " << c.key;
  }
  // A drum file's keys past 127 have no note, either way.
  for (int key : {128, 200, 255, -1}) {
    EXPECT_EQ(midi_note_key(key, MidiKeys::sound), 255) << "key " << key;
    EXPECT_EQ(midi_note_key(key, MidiKeys::stored), 255) << "key " << key;
  }
}

TEST(MidiNotes, VelocityIsTheRootOfTheVolumeOrTheVolumeItself) {
  struct Case {
    int volume;
    int root;
  };
  // The pattern view's four shades, the smallest volumes, a volume past 127.
  const Case cases[] = {{31, 63}, {63, 89}, {95, 110}, {127, 127}, {1, 11},
                        {2, 16},  {21, 52}, {64, 90},  {200, 127}};
  for (const Case& c : cases) {
    EXPECT_EQ(midi_note_velocity(c.volume, MidiVelocity::root), c.root) << "volume " << c.volume;
    EXPECT_EQ(midi_note_velocity(c.volume, MidiVelocity::linear), c.volume > 127 ? 127 : c.volume)
        << "volume " << c.volume;
  }
  // A silent hit gives no note.
  EXPECT_EQ(midi_note_velocity(0, MidiVelocity::root), 0);
  EXPECT_EQ(midi_note_velocity(0, MidiVelocity::linear), 0);
}

TEST(MidiNotes, TheCommandLinesNamesAndNoOthers) {
  MidiKeys k = MidiKeys::sound;
  EXPECT_TRUE(parse_midi_keys("stored", k));
  EXPECT_EQ(k, MidiKeys::stored);
  EXPECT_TRUE(parse_midi_keys("sound", k));
  EXPECT_EQ(k, MidiKeys::sound);
  MidiVelocity v = MidiVelocity::root;
  EXPECT_TRUE(parse_midi_velocity("linear", v));
  EXPECT_EQ(v, MidiVelocity::linear);
  EXPECT_TRUE(parse_midi_velocity("sqrt", v));
  EXPECT_EQ(v, MidiVelocity::root);
  for (const char* bad : {"", "Stored", "gm", "linear ", "log"}) {
    EXPECT_FALSE(parse_midi_keys(bad, k)) << bad;
    EXPECT_FALSE(parse_midi_velocity(bad, v)) << bad;
  }
}

}  // namespace
