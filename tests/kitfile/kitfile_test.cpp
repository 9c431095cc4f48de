// Kit files: what the reader takes and what it refuses, the bytes written, and the program image
// the kernel reads with a kit's instruments in place of the built-in ones.
#include "kitfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "datastorage.h"
#include "grvkern.h"
#include "kit_choice.h"

namespace {

using kitfile::Instrument;
using kitfile::Kit;
using Bytes = std::vector<uint8_t>;

// Fills the samples with values counting up from `first`, wrapping after 255, so a shifted or lost
// sample shows: first 200 with three samples gives 200, 201, 202.
Instrument make_inst(uint8_t key, const std::string& name, std::size_t samples, uint8_t first = 1) {
  Instrument i;
  i.key = key;
  i.name = name;
  for (std::size_t n = 0; n < samples; ++n) i.samples.push_back(static_cast<uint8_t>(first + n));
  return i;
}

// Key 60 comes before 38 so that sorting by key would be noticed. The names and sample counts
// differ in length, so offsets that hold for one record do not hold for the other.
Kit two() {
  Kit k;
  k.instruments = {make_inst(60, "Aa", 5), make_inst(38, "Snare", 3, 200)};
  return k;
}

// The first record of two(): name "Aa" at 13, its voice file at 16.
constexpr std::size_t REC = 9, VOC = 16;

TEST(KitFile, WrittenInTheStorageBlocksLayoutAndReadBack) {
  // Each record is four bytes (type, key, 16-bit length), the name with its NUL, then a voice file
  // of 33 bytes plus samples. That makes 45 and 46 bytes here; with the 9-byte marker and the end
  // byte the kit is 101 bytes long.
  const Bytes b = kitfile::kit_bytes(two());
  // clang-format off
  const Bytes first = {
    2, 60, 3 + 33 + 5, 0, 'A', 'a', 0,
    'C','r','e','a','t','i','v','e',' ','V','o','i','c','e',' ','F','i','l','e',
    0x1A, 0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11,
    1, 7, 0, 0, 156, 0, 1, 2, 3, 4, 5, 0};
  // clang-format on
  ASSERT_EQ(b.size(), 9 + first.size() + (4 + 6 + 33 + 3) + 1);
  // Nine bytes for eight characters: the literal's NUL is part of the marker.
  EXPECT_EQ(std::memcmp(b.data(), "[KITDAT]", 9), 0);
  EXPECT_EQ(Bytes(b.begin() + 9, b.begin() + 9 + static_cast<long>(first.size())), first);
  EXPECT_EQ(b.back(), 0);
  Kit back;
  std::string why;
  ASSERT_TRUE(kitfile::read_kit(b.data(), b.size(), back, why)) << why;
  ASSERT_EQ(back.instruments.size(), 2u);
  EXPECT_EQ(back.instruments[1].key, 38);
  EXPECT_EQ(back.instruments[1].name, "Snare");
  EXPECT_EQ(back.instruments[1].samples, (Bytes{200, 201, 202}));
  // Writing what was read must give the same bytes, which covers the fields not compared one by
  // one above.
  EXPECT_EQ(kitfile::kit_bytes(back), b);
}

TEST(KitFile, DamagedKitsAreRefusedWithTheReason) {
  // One way to spoil a good kit and a piece of the reason expected for it. The function changes
  // the bytes in place and may also make them longer or shorter.
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* reason;
  };
  // Makes a damage function that overwrites one byte. The inner lambda captures by copy because
  // `at` and `v` are gone by the time it is called.
  const auto set = [](std::size_t at, uint8_t v) { return [=](Bytes& b) { b[at] = v; }; };
  // clang-format off
  const Case cases[] = {
    {"empty",            [](Bytes& b) { b.clear(); },             "too short for a kit (0 bytes"},
    {"marker",           set(1, 'X'),                             "no kit marker"},
    {"marker's NUL",     set(8, ' '),                             "no kit marker"},
    {"no end byte",      [](Bytes& b) { b.pop_back(); },          "no end byte (0) after the last record"},
    {"bytes after end",  [](Bytes& b) { b.push_back(0); },        "1 bytes after the end byte"},
    {"cut short",        [](Bytes& b) { b.erase(b.end() - 9, b.end()); },"runs past the end of the file"},
    {"length too long",  set(REC + 3, 0x10),                      "runs past the end of the file"},
    {"program record",   set(REC, 1),                             "a drum-program record (type 1) at byte 9"},
    {"other record",     set(REC, 7),                             "a record of type 7 at byte 9"},
    {"key 128",          set(REC + 1, 128),                       "instrument 0 (byte 9): key 128 is outside 0 to 127"},
    {"key twice",        set(REC + 1, 38),                        "key 38 is already instrument 0 (\"Snare\")"},
    {"name's NUL",       [](Bytes& b) { std::memset(b.data() + 13, 'x', b.size() - 13); }, "no NUL"},
    {"control in name",  set(13, 7),                              "a control character or a double quote"},
    {"quote in name",    set(14, '"'),                            "a control character or a double quote"},
    {"empty name",       [](Bytes& b) { b.erase(b.begin() + 13, b.begin() + 15); b[11] -= 2; }, "an empty name"},
    {"VOC title",        set(VOC + 2, 'x'),                       "does not have the expected header"},
    {"VOC version",      set(VOC + 22, 0x14),                     "does not have the expected header"},
    {"VOC check word",   set(VOC + 24, 0x2A),                     "does not have the expected header"},
    {"block type",       set(VOC + 26, 9),                        "does not begin with a sound-data block"},
    {"block length",     set(VOC + 27, 6),                        "says 6 bytes where the record holds 7"},
    {"time constant",    set(VOC + 30, 165),                      "not 10,000 samples a second (time constant 165"},
    {"packing",          set(VOC + 31, 1),                        "not 8-bit unsigned (packing 1"},
    {"terminator",       set(VOC + 32 + 5, 9),                    "does not end with its terminator block"},
  };
  // clang-format on
  const Bytes good = kitfile::kit_bytes(two());
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so one damage never adds to another.
    Bytes b = good;
    if (std::string(c.what) == "key twice") {
      // Needs another starting kit: the expected message names \"Snare\" as instrument 0, so it
      // must come first, while two() has it second.
      b = kitfile::kit_bytes(Kit{{make_inst(38, "Snare", 3), make_inst(60, "Aa", 5)}});
      // Nine marker bytes and the first record's 46 put the second record at 55 and its key at 56.
      // The case's own damage then writes 38 over a 38 already there and changes nothing.
      b[9 + 4 + 6 + 33 + 3 + 1] = 38;  // the second record's key
    }
    c.damage(b);
    Kit k;
    std::string why;
    EXPECT_FALSE(kitfile::read_kit(b.data(), b.size(), k, why)) << c.what;
    // Checks the reason as well as the refusal, so a kit turned away for some other fault than the
    // one made here fails the test.
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
  }
}

TEST(KitFile, CountNameAndLengthLimits) {
  Kit k;
  // The keys differ because a repeated one is refused; the names are all the same, which is
  // allowed.
  for (int i = 0; i < 31; ++i) k.instruments.push_back(make_inst(static_cast<uint8_t>(i), "I", 1));
  std::string why;
  Bytes b = kitfile::kit_bytes(k);
  Kit back;
  EXPECT_TRUE(kitfile::read_kit(b.data(), b.size(), back, why)) << why;
  k.instruments.push_back(make_inst(31, "I", 1));
  // kit_bytes writes the 32nd instrument without complaint, so the limit can be tested on both
  // sides: read_kit refuses the bytes and check_kit the kit itself.
  b = kitfile::kit_bytes(k);
  EXPECT_FALSE(kitfile::read_kit(b.data(), b.size(), back, why));
  EXPECT_NE(why.find("more than 31 instruments"), std::string::npos) << why;
  EXPECT_FALSE(kitfile::check_kit(k, why));

  // Nine characters are the longest name the reader takes; the next kit has ten.
  b = kitfile::kit_bytes(Kit{{make_inst(1, "123456789", 1)}});
  EXPECT_TRUE(kitfile::read_kit(b.data(), b.size(), back, why)) << why;
  b = kitfile::kit_bytes(Kit{{make_inst(1, "1234567890", 1)}});
  EXPECT_FALSE(kitfile::read_kit(b.data(), b.size(), back, why));
  EXPECT_NE(why.find("has 10 characters, more than 9"), std::string::npos) << why;

  // The record's length holds the name, its NUL and the voice file: a longest recording fills it.
  EXPECT_EQ(kitfile::max_samples(9), 65492u);
  Kit longest{{make_inst(1, "123456789", kitfile::max_samples(9))}};
  EXPECT_TRUE(kitfile::check_kit(longest, why)) << why;
  b = kitfile::kit_bytes(longest);
  // Bytes 11 and 12 hold the first record's length, low byte first. The longest recording brings
  // it to exactly 0xFFFF; one more sample would need 65536, which 16 bits cannot hold.
  EXPECT_EQ(b[11] | b[12] << 8, 0xFFFF);
  longest.instruments[0].samples.push_back(0);
  EXPECT_FALSE(kitfile::check_kit(longest, why));
  // The lower limits: an instrument needs at least one sample and a kit at least one instrument.
  EXPECT_FALSE(kitfile::check_kit(Kit{{make_inst(1, "Empty", 0)}}, why));
  EXPECT_FALSE(kitfile::check_kit(Kit{}, why));
}

TEST(KitFile, TheBuiltInBlocksInstrumentsReadWithItsProgramsSkipped) {
  Kit k;
  std::string why;
  // The built-in block also holds the drum programs. This reader passes over them, while read_kit,
  // given the same bytes below, refuses the block because of them.
  ASSERT_TRUE(kitfile::read_block_instruments(datastorage, datastorage_len, k, why)) << why;
  ASSERT_EQ(k.instruments.size(), 17u);
  EXPECT_EQ(k.instruments[0].name, "HiHat-O");
  EXPECT_EQ(k.instruments[0].key, 46);
  EXPECT_EQ(k.instruments[0].samples.size(), 1861u);  // every sample; the kernel plays 1860
  EXPECT_EQ(k.instruments[16].name, "Claps");
  // A kit file holds no programs.
  EXPECT_FALSE(kitfile::read_kit(datastorage, datastorage_len, k, why));
  EXPECT_NE(why.find("drum-program record"), std::string::npos) << why;
}

// The kernel reads the assembled image as its storage block: the kit's instruments in the kit's
// order, the built-in programs.
TEST(KitFile, TheProgramImageGivesTheKernelTheKitsInstrumentsAndTheBuiltInPrograms) {
  Bytes image;
  std::string why;
  const Kit kit = two();
  // Takes the programs from the built-in block and the instruments from the kit, so the checks
  // below look at both halves.
  ASSERT_TRUE(kitfile::program_image(datastorage, datastorage_len, kit, image, why)) << why;
  kit_attach(image.data(), static_cast<uint32_t>(image.size()));
  // Must come after kit_attach: the instrument table checked below is set up from the block
  // attached at that time.
  ASSERT_EQ(dsq_setup_offline(), 1);
  ASSERT_EQ(inst_ttl, 2);
  EXPECT_STREQ(::inst[0].name, "Aa");
  EXPECT_EQ(::inst[0].midicode, 60);
  EXPECT_EQ(::inst[0].len, 4);              // the last sample is not played, as always
  EXPECT_EQ(::inst[0].sample[0], 1 - 128);  // made signed
  // The stored byte 201 becomes 73 once the midpoint is taken off.
  EXPECT_EQ(::inst[1].sample[1], 201 - 128);
  EXPECT_EQ(dsq_get_instidx(60), 0);
  EXPECT_EQ(dsq_get_instidx(38), 1);
  // 255 is the answer for a key with no instrument. The built-in kit has one on 35, so this also
  // shows that none of its sounds are left over.
  EXPECT_EQ(dsq_get_instidx(35), 255);
  ASSERT_EQ(dsq_load_canned(DEFAULT_GRV), 1);
  // The same name program_test.cpp expects at index 24 of the style library, so the programs came
  // through unchanged.
  EXPECT_STREQ(pattern[24].name, "Funk 1");
  ASSERT_EQ(dsq_load_canned(BYE_GRV), 1);
  EXPECT_EQ(grvhdr.tempo, 64);
  // Puts the built-in block back, both for the tests that follow and because `image` ends with
  // this test.
  kit_attach(datastorage, datastorage_len);
}

}  // namespace

namespace {

// The composition roots' choice: a refused kit changes nothing, a taken one is what the kernel
// reads from then on.
TEST(KitChoice, ARefusedKitChangesNothingATakenOneIsTheKernels) {
  // Starts from the built-in block whatever ran before, so the count of 17 below means that the
  // refusals changed nothing.
  kit_attach(datastorage, datastorage_len);
  std::string why;
  // A whole marker with its NUL, then the type byte of an instrument record and nothing else, so
  // the record's header is already cut off.
  const Bytes bad = {'[', 'K', 'I', 'T', 'D', 'A', 'T', ']', 0, 2};
  EXPECT_FALSE(kitfile::use_kit_bytes(bad.data(), bad.size(), why));
  EXPECT_NE(why.find("runs past the end"), std::string::npos) << why;
  // The same bytes with a length of 3, which ends inside the marker and is refused for its size
  // instead.
  EXPECT_FALSE(kitfile::use_kit_bytes(bad.data(), 3, why));
  EXPECT_NE(why.find("too short for a kit"), std::string::npos) << why;
  ASSERT_EQ(dsq_setup_offline(), 1);
  EXPECT_EQ(inst_ttl, 17);

  const Bytes good = kitfile::kit_bytes(two());
  ASSERT_TRUE(kitfile::use_kit_bytes(good.data(), good.size(), why)) << why;
  // The kernel's tables are checked after a new setup each time; choosing a kit decides what that
  // setup reads.
  ASSERT_EQ(dsq_setup_offline(), 1);
  EXPECT_EQ(inst_ttl, 2);
  EXPECT_STREQ(::inst[1].name, "Snare");
  ASSERT_EQ(dsq_load_canned(DEFAULT_GRV), 1);
  EXPECT_STREQ(pattern[24].name, "Funk 1");
  // Another refusal later leaves the kit in use as it is.
  EXPECT_FALSE(kitfile::use_kit_file("/nonexistent/x.KIT", why));
  EXPECT_EQ(why, "no such file");
  // Setting up again is what gives this check its force: it reads the block in use once more, so a
  // kit dropped by the failed call would show here.
  ASSERT_EQ(dsq_setup_offline(), 1);
  EXPECT_EQ(inst_ttl, 2);
  EXPECT_STREQ(::inst[0].name, "Aa");
  // A kit read already goes the same way.
  ASSERT_TRUE(kitfile::use_kit(Kit{{make_inst(35, "Kick", 9)}}, why)) << why;
  ASSERT_EQ(dsq_setup_offline(), 1);
  // One instrument rather than three: a newly taken kit replaces the one before it and is not
  // added to it.
  EXPECT_EQ(inst_ttl, 1);
  EXPECT_EQ(dsq_get_instidx(35), 0);
  kit_attach(datastorage, datastorage_len);
}

}  // namespace
