// Card set-up from the settings a user makes: BLASTER, SOUND, the installed card (GROVIK_CARD)
// and the driver files, each failure with its message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "alloc.h"
#include "dosio.h"
#include "sbkit.h"
#include "sblast.h"
#include "soundblaster.h"
#include "standard_pc.h"

namespace fs = std::filesystem;

namespace {

// A PC on a directory of its own, with both drivers under sound/DRV and an empty current
// directory. A test changes env with set() or the files with write() first, then calls init(),
// because build() copies env into the new PC's options. Tests that need several PCs call
// TearDown() and SetUp() between them, ending on SetUp() so that the framework's own TearDown()
// has a directory to remove.
struct Setup : ::testing::Test {
  void SetUp() override {
    // Short: the driver's path from SOUND must fit its 99 characters.
    static int n = 0;
    // The process id keeps parallel runs apart and the counter keeps apart the fixtures of one
    // run, for example gvs1234-1 and gvs1234-2.
    dir =
        fs::temp_directory_path() / ("gvs" + std::to_string(getpid()) + "-" + std::to_string(++n));
    fs::remove_all(dir);
    fs::create_directories(dir / "cwd");
    fs::create_directories(dir / "sound" / "DRV");
    write(dir / "sound" / "DRV" / "CT-VOICE.DRV", sbkit_driver_image(SbDriver::Voice));
    write(dir / "sound" / "DRV" / "AUXDRV.DRV", sbkit_driver_image(SbDriver::Aux));
    // These settings agree with the card installed when GROVIK_CARD is unset, so init() succeeds
    // unless a test changes something.
    env = {"BLASTER=A220 I5 D1 T4", "SOUND=" + dos(dir / "sound")};
    // A value inherited from the shell would install another card.
    unsetenv("GROVIK_CARD");
  }
  void TearDown() override {
    // The layer is closed while its PC still exists; pc is null if the test never built one.
    if (pc) sb_close();
    pc.reset();
    unsetenv("GROVIK_CARD");
    fs::remove_all(dir);
  }
  static void write(const fs::path& p, const std::string& bytes) {
    // Binary mode keeps the bytes of the driver images as they are, and the temporary stream
    // closes the file at the end of the statement, before a PC can read it.
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // The host's root is drive C, so /tmp/gvs12-1/sound becomes C:\tmp\gvs12-1\sound.
  static std::string dos(const fs::path& p) {
    std::string s = "C:" + p.string();
    for (char& c : s)
      if (c == '/') c = '\\';
    return s;
  }
  void set(const std::string& name, const char* value) {
    // The name is matched with its equals sign, so a longer name with the same beginning stays.
    std::erase_if(env, [&](const std::string& e) { return e.starts_with(name + "="); });
    // An empty value is absent to DOS and takes no default.
    env.push_back(name + "=" + (value ? value : ""));
  }
  void build(const char* card = nullptr) {
    // The variable must be set before the Pc is constructed. A null card leaves it as it is, which
    // after SetUp() means unset.
    if (card) setenv("GROVIK_CARD", card, 1);
    pc::PcOptions o;
    o.environment = env;
    o.start_dir = (dir / "cwd").string();
    o.data_dir = (dir / "sound").string();
    pc = std::make_unique<pc::Pc>(nullptr, o);
  }
  // Returns what sb_init returns: 1 on success, 0 on failure, with the reason in sb_errcode.
  int init(const char* card = nullptr) {
    build(card);
    return sb_init(SB_DIGITAL, SB_AUX);
  }
  fs::path dir;
  std::vector<std::string> env;
  std::unique_ptr<pc::Pc> pc;
};

TEST_F(Setup, SucceedsOnTheDefaultCardAndLearnsItsStereo) {
  ASSERT_EQ(init(), 1);
  EXPECT_EQ(sb_errcode, 100);
  EXPECT_STREQ(sb_errmsg(), "Successful Initialization");
  EXPECT_EQ(sb_option, SB_DIGITAL | SB_AUX);
  EXPECT_EQ(sbparam.stereo_available, 1);
  EXPECT_EQ(mixer_available, 1);
  EXPECT_EQ(sbparam.max_output_rate, 44100u);
  EXPECT_EQ(sbparam.min_stereo_output_rate, 11030u);
  EXPECT_EQ(ct_io_addx, 0x220);
  EXPECT_EQ(sb_set_volume(CDSRC, 200), 1);
  // Set-up leaves the card in mono with the output filter bypassed.
  EXPECT_EQ(pc->card->mixer_register(0x0E), 0x20);
}

TEST_F(Setup, CardWithoutMixerRefusesStereoYetFillsTheStereoRates) {
  set("BLASTER", "A240 I7 D3 T1");
  // BLASTER and the card must agree on port, interrupt and DMA channel; only then does a success
  // say anything about the missing mixer.
  ASSERT_EQ(init("A240 I7 D3 T1"), 1) << sb_errmsg();
  EXPECT_EQ(sbparam.stereo_available, 0);
  EXPECT_EQ(mixer_available, 0);
  EXPECT_EQ(sbparam.max_stereo_output_rate, 23000u);
  EXPECT_EQ(sb_set_volume(CDSRC, 200), 0);  // the mixer driver has no mixer to drive
}

TEST_F(Setup, DmaChannelZeroOnACardSetToIt) {
  set("BLASTER", "A220 I10 D0 T4");
  // The same D0 fails with code 5 on the default card, as the table of failures below shows.
  EXPECT_EQ(init("A220 I10 D0 T4"), 1) << sb_errmsg();
}

TEST_F(Setup, EachSettingFailureHasItsCodeAndMessage) {
  // clang-format off
  struct Case { const char* blaster; const char* card; int code; const char* text; };
  // A null blaster leaves the variable empty and a null card means the default one at A220 I5 D1.
  // So A240 finds no card (2), I7 finds the card but not its interrupt (4), and D3 gets past both
  // and fails on the channel (5).
  const Case cases[] = {
    {nullptr,         nullptr,        1, "Missing or invalid DOS command, SET BLASTER=..."},
    {"A220 I5",       nullptr,        1, "Missing or invalid DOS command, SET BLASTER=..."},
    {"A270 I5 D1",    nullptr,        1, "Missing or invalid DOS command, SET BLASTER=..."},
    {"A220 I5 D1 T4", "none",         2, "Sound Blaster Card not found or wrong I/O settings."},
    {"A240 I5 D1 T4", nullptr,        2, "Sound Blaster Card not found or wrong I/O settings."},
    {"A220 I7 D1 T4", nullptr,        4, "Error with interrupt vector, check setup."},
    {"A220 I5 D1 T4", "A220 I2 D1",   4, "Error with interrupt vector, check setup."},
    {"A220 I5 D3 T4", nullptr,        5, "Error on DMA channel, check setup."},
    {"A220 I5 D0 T4", nullptr,        5, "Error on DMA channel, check setup."},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A null pointer cannot be used as text here, hence the substitute.
    SCOPED_TRACE(c.blaster ? c.blaster : "no BLASTER");
    set("BLASTER", c.blaster);
    if (!c.card) unsetenv("GROVIK_CARD");
    EXPECT_EQ(init(c.card), 0);
    EXPECT_EQ(sb_errcode, c.code);
    EXPECT_STREQ(sb_errmsg(), c.text);
    EXPECT_EQ(sb_option, 0);
    // Each case starts from a new directory, a new environment and no PC.
    TearDown();
    SetUp();
  }
}

TEST_F(Setup, DriverFromTheCurrentDirectoryNeedsNoSound) {
  // The PC starts in cwd, so the driver is found there by its bare name.
  write(dir / "cwd" / "CT-VOICE.DRV", sbkit_driver_image(SbDriver::Voice));
  set("SOUND", nullptr);
  ASSERT_EQ(init(), 1) << sb_errmsg();
  EXPECT_EQ(sb_option, SB_DIGITAL);  // AUXDRV.DRV is optional: not found, skipped
  EXPECT_STREQ(sb_errmsg(), "Successful Initialization");
}

TEST_F(Setup, DriverNotFound) {
  set("SOUND", nullptr);
  EXPECT_EQ(init(), 0);
  EXPECT_EQ(sb_errcode, 14);
  EXPECT_STREQ(sb_errmsg(), "no DOS variable SOUND (use SET SOUND=...)");
  TearDown();
  SetUp();
  set("SOUND", "C:\\NOWHERE");
  // With SOUND set but leading nowhere the code changes from 14 to 6, and the message quotes the
  // value.
  EXPECT_EQ(init(), 0);
  EXPECT_EQ(sb_errcode, 6);
  EXPECT_STREQ(sb_errmsg(), "Can't find CT-VOICE.DRV in C:\\NOWHERE (from SET SOUND=)");
}

TEST_F(Setup, LongSoundValueIsShortenedNeverOverflowing) {
  const std::string longdir = "C:\\" + std::string(400, 'D');
  set("SOUND", longdir.c_str());
  EXPECT_EQ(init(), 0);
  EXPECT_EQ(sb_errcode, 6);
  const std::string m = sb_errmsg();
  // The fixed words before and after the value take 27 and 21 characters with the dots, so at most
  // 51 of its 403 characters fit into 99.
  EXPECT_LE(m.size(), 99u);
  EXPECT_TRUE(m.starts_with("Can't find CT-VOICE.DRV in C:\\DDD")) << m;
  EXPECT_TRUE(m.ends_with("... (from SET SOUND=)")) << m;
}

TEST_F(Setup, DriverFileFaults) {
  // There, but not to be opened: every file handle DOS has is in use.
  build();
  // The file must exist, or the loop's first open would fail and leave the handles free.
  write(dir / "cwd" / "X", "x");
  while (dos_open("X", DOS_RDONLY) >= 0) {
  }
  // Called directly, since init() would build a new PC with its handles free again.
  EXPECT_EQ(sb_init(SB_DIGITAL, SB_AUX), 0);
  EXPECT_EQ(sb_errcode, 7);
  EXPECT_STREQ(sb_errmsg(), "Opening CT-VOICE.DRV");
  TearDown();
  SetUp();
  // Longer than 64 KB: its length taken in 16 bits, the read comes out longer.
  write(dir / "cwd" / "CT-VOICE.DRV",
        sbkit_driver_image(SbDriver::Voice) + std::string(65536, 'x'));
  // A good driver still lies in the SOUND directory, so the failure also shows that the current
  // directory's copy is the one taken.
  EXPECT_EQ(init(), 0);
  EXPECT_EQ(sb_errcode, 8);
  EXPECT_STREQ(sb_errmsg(), "Reading CT-VOICE.DRV");
  TearDown();
  SetUp();
  // Another driver's image, and an older version of ours.
  for (const std::string& bad :
       {sbkit_driver_image(SbDriver::Aux), std::string("GRVKDRV CT-VOICE 0.90\r\n\x1A")}) {
    write(dir / "sound" / "DRV" / "CT-VOICE.DRV", bad);
    EXPECT_EQ(init(), 0);
    EXPECT_EQ(sb_errcode, 10);
    EXPECT_STREQ(sb_errmsg(), "CT-VOICE.DRV driver version does not match card");
    TearDown();
    SetUp();
  }
}

TEST_F(Setup, NoMemoryForTheDriver) {
  ASSERT_EQ(init(), 1);
  // The PC is kept and used again below; the success just before shows that memory alone makes the
  // second set-up fail.
  sb_close();
  // The far heap taken by others, as with too many resident programs.
  std::vector<void*> taken;
  while (void* b = farmalloc(4096)) taken.push_back(b);
  while (void* b = farmalloc(16)) taken.push_back(b);
  // Blocks of 4096 bytes went first, then blocks of 16 used up the scraps, until not even 16 bytes
  // could be had.
  EXPECT_EQ(sb_init(SB_DIGITAL, SB_AUX), 0);
  EXPECT_EQ(sb_errcode, 9);
  EXPECT_STREQ(sb_errmsg(), "Not enough memory, too many TSRs?.");
  for (void* b : taken) farfree(b);
}

TEST(SbErrmsg, TextsOfTheCodesNoSettingProduces) {
  // clang-format off
  struct Case { int code; const char* text; };
  const Case cases[] = {{3, "FM Music not available or wrong I/O settings."},
                        {11, "Digitized I/O problem"}, {12, "Digitized I/O interrupt problem"},
                        {13, "CT-VOICE.DRV driver initialization error"}, {0, ""}, {99, ""}};
  // clang-format on
  const int saved = sb_errcode;
  for (const Case& c : cases) {
    // The code is set by hand, as sb_errmsg needs no PC for these; codes without a text, such as 0
    // and 99, give an empty string.
    sb_errcode = c.code;
    EXPECT_STREQ(sb_errmsg(), c.text);
  }
  // The code is a global that outlives this test.
  sb_errcode = saved;
}

}  // namespace
