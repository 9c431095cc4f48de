/*
 * Tests how the kernel reads a storage block: its instruments, the key map and the three built-in
 * programs. Most tests assemble a block with BlockBuilder or small_kit, attach it through
 * setup_with and look at the kernel's globals; the last one attaches the real block. A block is
 * accepted or refused as a whole during set-up, whereas a damaged program inside a good block is
 * noticed only when dsq_load_canned loads it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "datastorage.h"
#include "fixture.h"
#include "grvkern.h"
#include "sb_double.h"

using KitTest = KernelTest;

TEST_F(KitTest, InstrumentsTakeTheBlockOrderKeysAndSignedSamples) {
  EXPECT_EQ(inst_ttl, 7);
  struct Want {
    uint8_t key;
    const char* name;
    uint16_t len;
    int8_t first;
  };
  // Lengths are one less than the sample counts in small_kit, and values are the unsigned samples
  // less 128: 4001 bytes of 192 become 4000 samples of 64.
  const Want want[] = {{KEY_BASS, "Bass", 4000, 64},    {KEY_SNARE, "Snare", 2000, 100},
                       {KEY_HH_C, "HiHat-C", 1000, 10}, {KEY_HH_O, "HiHat-O", 9000, 20},
                       {KEY_RIDE, "Ride", 20000, 127},  {KEY_NEG, "Claps", 3000, -3},
                       {KEY_STICK, "Stick", 500, 30}};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_STREQ(inst[i].name, want[i].name);
    EXPECT_EQ(inst[i].midicode, want[i].key);
    EXPECT_EQ(inst[i].len, want[i].len);
    EXPECT_EQ(inst[i].sample[0], want[i].first);
    EXPECT_EQ(inst[i].sample[want[i].len - 1], want[i].first);
    EXPECT_EQ(midimap[want[i].key], i);
  }
  // Counting the mapped keys shows that the rest of the map holds NO_INST, which the loop above
  // can't tell.
  int mapped = 0;
  for (uint8_t m : midimap) mapped += m != NO_INST;
  EXPECT_EQ(mapped, 7);
}

TEST_F(KitTest, SamplesAreMadeSignedOnceAcrossSetUps) {
  ASSERT_EQ(dsq_setup(), 1);  // the same block again
  // The stored 192 becomes 64 when made signed; converting the same bytes a second time would give
  // -64.
  EXPECT_EQ(inst[0].sample[0], 64);
}

TEST_F(KitTest, LaterInstrumentWinsASharedKeyAndBothStay) {
  BlockBuilder k;
  k.instrument(40, "First", Bytes(100, 130));
  k.record(7, 0, Bytes(33, 0xEE));  // unknown record type: skipped by its length
  k.instrument(40, "Second", Bytes(200, 140));
  ASSERT_EQ(setup_with(k.finish()), 1);
  EXPECT_EQ(inst_ttl, 2);
  EXPECT_EQ(midimap[40], 1);
  EXPECT_STREQ(inst[0].name, "First");
  // Of 200 samples the last is not played.
  EXPECT_EQ(inst[1].len, 199);
}

TEST_F(KitTest, NamesAreCutToElevenCharacters) {
  BlockBuilder k;
  k.instrument(40, "AVeryLongDrumName", Bytes(100, 130));
  ASSERT_EQ(setup_with(k.finish()), 1);
  EXPECT_STREQ(inst[0].name, "AVeryLongDr");
  EXPECT_EQ(inst[0].sample[0], 2);  // still found behind the whole name
}

TEST_F(KitTest, BuiltInProgramsAreFoundByKeyAndMissingOnesRefused) {
  FileProgram intro{"INTRO", 100};
  intro.song = {{0, 1}};
  FileProgram bye{"BYE", 64};
  ASSERT_EQ(setup_with(small_kit(drum_file(intro), {}, drum_file(bye))), 1);
  EXPECT_NE(grv_intro, nullptr);
  // small_kit leaves out a program whose image is empty, so this pointer stays null and loading
  // the program further down returns 0.
  EXPECT_EQ(grv_default, nullptr);
  EXPECT_EQ(dsq_load_canned(BYE_GRV), 1);
  EXPECT_EQ(grvhdr.tempo, 64);
  EXPECT_STREQ(grvhdr.name, "BYE");
  EXPECT_EQ(dsq_load_canned(INTRO_GRV), 1);
  EXPECT_EQ(grvhdr.song_ttl, 1);
  EXPECT_EQ(dsq_load_canned(DEFAULT_GRV), 0);
  // An unknown program number changes nothing, not even a running pattern.
  dsq_load_canned(INTRO_GRV);
  dsq_command(DSQ_FORCED_PATTERN, 0);
  EXPECT_EQ(dsq_load_canned(3), 0);
  EXPECT_EQ(dsq_state, DSQ_FORCED_PATTERN);
  EXPECT_STREQ(grvhdr.name, "INTRO");
}

TEST_F(KitTest, DamagedBuiltInProgramIsRefusedWithTheHeaderReset) {
  FileProgram bad{"BAD", 80};
  bad.patterns = {FilePattern{"REST"}, FilePattern{"Big"}};
  // A full pattern of 64 entries takes 50 + 6 * 64 = 434 bytes, so no valid pattern has this size.
  bad.patterns[1].size = 441;
  FileProgram shortened{"SHORT", 90};
  Bytes cut = drum_file(shortened);
  // The file header takes 94 bytes and each empty pattern 56, so seven patterns end at 486 and the
  // cut falls 14 bytes into the eighth.
  cut.resize(500);  // ends inside its patterns; the block ends right behind
  ASSERT_EQ(setup_with(small_kit(drum_file(bad), {}, cut)), 1);
  EXPECT_EQ(dsq_load_canned(INTRO_GRV), 0);
  // The default tempo, not the 80 of the refused file: nothing of a failed load stays in the
  // header.
  EXPECT_EQ(grvhdr.tempo, 100);
  EXPECT_EQ(grvhdr.name[0], '\0');
  EXPECT_EQ(pattern[1].size, 0);
  EXPECT_EQ(dsq_load_canned(BYE_GRV), 0);
}

TEST_F(KitTest, DamagedBlocksAreRefusedWhole) {
  struct Case {
    const char* what;
    Bytes block;
  };
  std::vector<Case> cases;
  {
    BlockBuilder k;
    k.instrument(40, "Cut", Bytes(100, 130));
    Bytes b = k.finish();
    // Drops the end byte and the last 19 bytes of the record, whose length field still states the
    // full size.
    b.resize(b.size() - 20);  // the record runs past the end
    cases.push_back({"record past the end", b});
  }
  {
    BlockBuilder k;
    k.instrument(40, "NoEnd", Bytes(100, 130));
    cases.push_back({"no end byte", k.bytes});
  }
  {
    BlockBuilder k;
    // One more than the limit; ThirtyOneInstrumentsFit covers the other side of it.
    for (int i = 0; i < 32; ++i) k.instrument(static_cast<uint8_t>(35 + i), "X", Bytes(10, 130));
    cases.push_back({"32 instruments", k.finish()});
  }
  {
    BlockBuilder k;
    Bytes p{'S', 0};
    // The VOC header, the block header and the terminator alone make 33 bytes, so a file with a
    // single sample has 34.
    p.resize(2 + 33, 0);  // a VOC file of 33 bytes
    k.record(2, 40, p);
    cases.push_back({"VOC shorter than 34", k.finish()});
  }
  {
    BlockBuilder k;
    k.instrument(200, "HighKey", Bytes(10, 130));
    cases.push_back({"key above 127", k.finish()});
  }
  {
    BlockBuilder k;
    k.record(2, 40, Bytes(60, 'A'));  // no NUL behind a name
    cases.push_back({"name without end", k.finish()});
  }
  cases.push_back({"shorter than its marker", Bytes{'[', 'K', 'I'}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the calls recorded by the fixture's own set-up and by the case before, so that the
    // empty list expected below speaks for this block alone.
    sbd_reset();
    EXPECT_EQ(setup_with(c.block), 0);
    EXPECT_STREQ(dsq_errmsg(), "Built-in kit damaged");
    EXPECT_TRUE(sbd.calls.empty());  // refused before the card is touched
    EXPECT_EQ(setup_vocs(), 0);
    // SetUp had loaded seven instruments, so 0 shows that a refused block also removes the earlier
    // kit.
    EXPECT_EQ(inst_ttl, 0);
    EXPECT_EQ(grv_intro, nullptr);
  }
}

TEST_F(KitTest, ThirtyOneInstrumentsFit) {
  BlockBuilder k;
  for (int i = 0; i < 31; ++i) k.instrument(static_cast<uint8_t>(35 + i), "X", Bytes(10, 130));
  ASSERT_EQ(setup_with(k.finish()), 1);
  EXPECT_EQ(inst_ttl, 31);
}

TEST_F(KitTest, TheBuiltInKit) {
  ASSERT_EQ(setup_with({}), 0);              // an empty block is refused...
  // Attached directly and not through setup_with, which would hand the kernel a copy.
  kit_attach(datastorage, datastorage_len);  // ...the real one is not
  ASSERT_EQ(dsq_setup(), 1);
  struct Want {
    const char* name;
    int key;
    uint16_t len;
  };
  // clang-format off
  const Want want[] = {
    {"HiHat-O", 46, 1860}, {"HiHat-C", 42, 1132}, {"Ride Bell", 53, 22656}, {"Ride", 51, 26465},
    {"Stick", 37, 610}, {"Big Snare", 40, 5809}, {"Snare", 38, 4311}, {"Hi Tom", 41, 7088},
    {"Me Tom", 43, 8318}, {"Lo Tom", 45, 10304}, {"Bass", 35, 1214}, {"Splash", 55, 44224},
    {"Cowbell", 56, 1292}, {"Shakers", 70, 2300}, {"Conga", 63, 892}, {"Tambo", 54, 2424},
    {"Claps", 39, 2802},
  };
  // clang-format on
  ASSERT_EQ(inst_ttl, 17);
  for (int i = 0; i < 17; ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_STREQ(inst[i].name, want[i].name);
    EXPECT_EQ(inst[i].midicode, want[i].key);
    EXPECT_EQ(inst[i].len, want[i].len);
    EXPECT_EQ(midimap[want[i].key], i);
  }
  int mapped = 0;
  for (uint8_t m : midimap) mapped += m != NO_INST;
  EXPECT_EQ(mapped, 17);

  ASSERT_EQ(dsq_load_canned(DEFAULT_GRV), 1);
  EXPECT_EQ(grvhdr.song_ttl, 0);
  EXPECT_EQ(grvhdr.tempo, 100);
  int named = 0;
  // Starts at 1 because pattern 0 is the rest; 39 means that each of the others has a name.
  for (int i = 1; i < 40; ++i) named += pattern[i].name[0] != '\0';
  EXPECT_EQ(named, 39);
  EXPECT_STREQ(pattern[4].name, "Rock 1");
  // Twelve hits and the marker.
  EXPECT_EQ(pattern[4].hit_ttl, 13);
  EXPECT_EQ(pattern[9].slices_per_beat, 3);

  ASSERT_EQ(dsq_load_canned(INTRO_GRV), 1);
  EXPECT_EQ(grvhdr.song_ttl, 15);
  EXPECT_STREQ(pattern[1].name, "Bass In");
  // 50 bytes of fixed part and seven entries of 6 bytes, the marker among them.
  EXPECT_EQ(pattern[1].size, 92);
  ASSERT_EQ(dsq_load_canned(BYE_GRV), 1);
  EXPECT_EQ(grvhdr.tempo, 64);
  EXPECT_EQ(grvhdr.song_ttl, 9);

  // Saved, each program is byte for byte its image in the block.
  const uint8_t* images[] = {grv_intro, grv_default, grv_bye};
  for (int16_t c = INTRO_GRV; c <= BYE_GRV; ++c) {
    SCOPED_TRACE(c);
    ASSERT_EQ(dsq_load_canned(c), 1);
    ASSERT_EQ(dsq_save("CANNED"), 1);
    const Bytes file = read_file("CANNED.GRV");
    const uint8_t* image = images[c];
    // The image is a record's payload, so the two bytes just before it are the record's length,
    // low byte first.
    const uint16_t length = static_cast<uint16_t>(image[-2] | (image[-1] << 8));
    EXPECT_EQ(file, Bytes(image, image + length));
  }
}
