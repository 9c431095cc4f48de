/*
 * Checks how the settings record is read, mended, replaced by defaults and saved. The tests build
 * a 616-byte record with cfg_file(), write it into the working directory, call the kernel and then
 * look at the global `cfg` and at the bytes on disk. dsq_load_cfg() works on GROVIK.CFG and falls
 * back to the defaults, while dsq_read_cfg() takes a named file and reports failure instead.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "dosfile.h"
#include "fixture.h"
#include "grvkern.h"

namespace fs = std::filesystem;
using ConfigTest = KernelTest;

namespace {

// The settings record from its documented layout.
Bytes cfg_file(int version, int stereo, int tracks, int8_t vol35, int8_t pan35) {
  // The offsets that the tests use follow from this order: version at 6, file name at 8, main
  // volume at 88, stereo at 90, tracks at 92, the five reserved words from 94, volumes from 104,
  // pans from 232, and 256 zero bytes from 360 to the end at 616. Key 35 gets the caller's values;
  // the other keys get 90 and 7, which differ from the defaults, so a record that was really read
  // can be told from a fallback.
  Bytes b{'G', 'R', 'C', 'F', 'G', 0};
  put16(b, version);
  const char name[] = "C:\\DRUMS\\ROCK.GRV";
  for (int i = 0; i < 80; ++i) b.push_back(i < 17 ? static_cast<uint8_t>(name[i]) : 0);
  put16(b, 127);
  put16(b, stereo);
  put16(b, tracks);
  for (int i = 0; i < 5; ++i) put16(b, 0x55);  // the reserved words: kept as read
  for (int k = 0; k < 128; ++k) b.push_back(k == 35 ? static_cast<uint8_t>(vol35) : 90);
  for (int k = 0; k < 128; ++k) b.push_back(k == 35 ? static_cast<uint8_t>(pan35) : 7);
  for (int i = 0; i < 256; ++i) b.push_back(0);
  return b;
}

void expect_defaults() {
  EXPECT_STREQ(cfg.signature, "GRCFG");
  EXPECT_EQ(cfg.version, 1);
  EXPECT_EQ(cfg.main_vol, 127);
  EXPECT_EQ(cfg.tracks, 4);
  EXPECT_EQ(cfg.stereo, 0);
  EXPECT_EQ(cfg.current_file[0], '\0');
  // clang-format off
  const int pans[][2] = {{35, 4}, {37, 3}, {38, 3}, {39, 5}, {40, 4}, {41, 2}, {42, 2}, {43, 4},
                         {45, 6}, {46, 2}, {51, 5}, {52, 6}, {53, 5}, {54, 3}, {55, 3}, {56, 6},
                         {63, 3}, {67, 6}, {68, 6}, {70, 2}, {0, 4}, {127, 4}};
  // clang-format on
  for (auto [key, pan] : pans) EXPECT_EQ(cfg.inst_pan[key], pan) << "key " << key;
  // Keys 46 and 70 are the two whose default volume is lower than full.
  for (int k = 0; k < 128; ++k)
    EXPECT_EQ(cfg.inst_vol[k], k == 46 || k == 70 ? 100 : 127) << "key " << k;
}

}  // namespace

TEST_F(ConfigTest, AMissingFileIsMadeWithTheDefaults) {
  // Set-up found no GROVIK.CFG in this fresh directory.
  expect_defaults();
  const Bytes b = read_file("GROVIK.CFG");
  ASSERT_EQ(b.size(), 616u);
  // The file is the plain memory image of `cfg`, so the layout of the struct must not shift.
  EXPECT_EQ(std::memcmp(b.data(), &cfg, 616), 0);
  EXPECT_EQ(b[92], 4);  // tracks
  EXPECT_EQ(b[104 + 46], 100);
  EXPECT_EQ(b[232 + 45], 6);
}

TEST_F(ConfigTest, AGoodFileIsTakenAndItsStereoDropped) {
  // Stereo is 1 in the file and must be 0 after the load; the other values come through unchanged.
  write_file("GROVIK.CFG", cfg_file(1, 1, 6, 80, 1));
  dsq_load_cfg();
  EXPECT_EQ(cfg.tracks, 6);
  EXPECT_EQ(cfg.stereo, 0);
  EXPECT_EQ(cfg.inst_vol[35], 80);
  EXPECT_EQ(cfg.inst_pan[35], 1);
  EXPECT_EQ(cfg.inst_pan[36], 7);
  EXPECT_EQ(cfg.tempo, 0x55);
  EXPECT_STREQ(cfg.current_file, "C:\\DRUMS\\ROCK.GRV");
}

TEST_F(ConfigTest, InvalidFilesAreReplacedByTheDefaults) {
  struct Case {
    const char* what;
    Bytes file;
  };
  Bytes wrong_sig = cfg_file(1, 0, 6, 80, 1);
  wrong_sig[0] = 'X';
  Bytes shortened = cfg_file(1, 0, 6, 80, 1);
  // One byte less than the record takes.
  shortened.resize(615);
  const Case cases[] = {{"version 2", cfg_file(2, 0, 6, 80, 1)},
                        {"signature", wrong_sig},
                        {"615 bytes", shortened},
                        {"empty", Bytes{}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("GROVIK.CFG", c.file);
    // A tempo other than the default, so that the reset checked below can be seen.
    grvhdr.tempo = 150;
    dsq_load_cfg();
    expect_defaults();
    EXPECT_EQ(grvhdr.tempo, 100);  // making the defaults resets the program header
    EXPECT_EQ(read_file("GROVIK.CFG").size(), 616u);
  }
}

TEST_F(ConfigTest, ValuesTheMixerCannotTakeAreMended) {
  struct Case {
    int tracks;
    int8_t vol, pan;
    int want_tracks, want_vol, want_pan;
  };
  // The cases sit on both sides of each limit. Tracks may be 1 to 8, else they become 4; a volume
  // below 0 becomes 127; a pan may be 0 to 8, else it becomes 4. In the first case 0, -1 and 9 all
  // miss and end as 4, 127 and 4.
  const Case cases[] = {{0, -1, 9, 4, 127, 4},
                        {9, -128, -1, 4, 127, 4},
                        {-3, 0, 0, 4, 0, 0},
                        {8, 127, 8, 8, 127, 8},
                        {1, 5, 127, 1, 5, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tracks);
    write_file("GROVIK.CFG", cfg_file(1, 0, c.tracks, c.vol, c.pan));
    dsq_load_cfg();
    EXPECT_EQ(cfg.tracks, c.want_tracks);
    EXPECT_EQ(cfg.inst_vol[35], c.want_vol);
    EXPECT_EQ(cfg.inst_pan[35], c.want_pan);
    EXPECT_EQ(cfg.inst_vol[36], 90);  // the sound entries stay
  }
}

TEST_F(ConfigTest, AnUnendedFileNameIsEnded) {
  Bytes b = cfg_file(1, 0, 4, 80, 1);
  // Bytes 8 to 87 are the whole name field, so no NUL is left in it. The load has to give up the
  // last character for one, which leaves 79.
  for (int i = 8; i < 88; ++i) b[i] = 'Z';
  Bytes longer = b;
  longer.resize(700, 0xEE);  // bytes behind the record are not read
  write_file("GROVIK.CFG", longer);
  dsq_load_cfg();
  EXPECT_EQ(cfg.tracks, 4);
  EXPECT_EQ(std::strlen(cfg.current_file), 79u);
}

TEST_F(ConfigTest, SettingsFromANamedFile) {
  write_file("MINE.CFG", cfg_file(1, 1, 3, 80, 1));
  ASSERT_EQ(dsq_read_cfg("MINE.CFG"), 1);
  EXPECT_EQ(cfg.tracks, 3);
  // Unlike dsq_load_cfg(), this call keeps the stereo setting of the file.
  EXPECT_EQ(cfg.stereo, 1);
  const GRVCFG before = cfg;
  write_file("BAD.CFG", cfg_file(2, 1, 3, 80, 1));
  EXPECT_EQ(dsq_read_cfg("BAD.CFG"), 0);
  EXPECT_EQ(dsq_read_cfg("NONE.CFG"), 0);
  // Neither the wrong version nor the missing file may change a byte of `cfg`.
  EXPECT_EQ(std::memcmp(&before, &cfg, sizeof cfg), 0);
}

TEST_F(ConfigTest, AFailedSaveLeavesTheOldFileAsItWas) {
  write_file("GROVIK.CFG", cfg_file(1, 0, 6, 80, 1));
  const Bytes before = read_file("GROVIK.CFG");
  cfg.tracks = 2;
  // 300 bytes is less than the 616 of the record, so the save breaks off part way. The limit holds
  // until -1 lifts it, which has to happen before the save that should succeed.
  dosf_limit_writes(300);
  EXPECT_EQ(dsq_save_cfg(), 0);
  dosf_limit_writes(-1);
  EXPECT_EQ(read_file("GROVIK.CFG"), before);
  EXPECT_FALSE(fs::exists("GROVIK.$$$"));
  EXPECT_EQ(dsq_save_cfg(), 1);
  EXPECT_EQ(read_file("GROVIK.CFG")[92], 2);
}

TEST_F(ConfigTest, ResetWritesTheDefaults) {
  cfg.tracks = 7;
  cfg.inst_pan[45] = 0;
  dsq_reset_cfg();
  expect_defaults();
  const Bytes b = read_file("GROVIK.CFG");
  ASSERT_EQ(b.size(), 616u);
  EXPECT_EQ(b[232 + 45], 6);
}
