// Key codes, the upper-casing variant, character classes, and the speaker's tones.
#include "getkey.h"

#include "conio.h"
#include "screen_fixture.h"
#include "standard_pc.h"

namespace screen_test {
namespace {

using pc::HostKey;

using GetkeyTest = ScreenTest;

// Special keys come back as 256 plus their scan code: Down is 256 + 0x50 = 336 and Insert is 256 +
// 0x52 = 338. Escape stays the plain character 27, and Ctrl+Q gives 17 because Q is the 17th
// letter.
TEST_F(GetkeyTest, KeysWithAndWithoutCharacterCodes) {
  struct Case {
    pc::KeyEvent key;
    int code, upper;
  };
  pc::KeyEvent ctrl_q = char_key('q');
  ctrl_q.ctrl = true;
  const Case cases[] = {
      {char_key('a'), 97, 65},
      {char_key('z'), 122, 90},
      {char_key('M'), 77, 77},
      {char_key(U'\u00e4'), 0x84, 0x84},  // from 128 up: unchanged
      {special_key(HostKey::Down), 336, 336},
      {special_key(HostKey::Up), 328, 328},
      {special_key(HostKey::Insert), 338, 338},
      {special_key(HostKey::Delete), 339, 339},
      {special_key(HostKey::Escape), 27, 27},
      {ctrl_q, 17, 17},
  };
  for (const Case& c : cases) {
    console.keyboard.host_key(c.key);
    EXPECT_EQ(getkey(), c.code) << c.code;
    // The first read used up the key, so it is queued again for the upper-casing variant.
    console.keyboard.host_key(c.key);
    EXPECT_EQ(getkeyu(), c.upper) << c.code;
  }
}

// The first argument is a sum of class bits. 27 = 16 + 8 + 2 + 1 accepts the space that 3 = 2 + 1
// refuses, and 127 is refused even with all five low bits set.
TEST(ValidChar, Classes) {
  EXPECT_EQ(valid_char(3, ' '), 0);
  EXPECT_EQ(valid_char(27, ' '), 1);
  EXPECT_EQ(valid_char(32, 'g'), 0);
  EXPECT_EQ(valid_char(32, 'F'), 1);
  EXPECT_EQ(valid_char(0, 'A'), 0);
  EXPECT_EQ(valid_char(4, 'A'), 0);  // 4 has no class
  EXPECT_EQ(valid_char(8, '~'), 1);
  EXPECT_EQ(valid_char(8, '_'), 1);
  EXPECT_EQ(valid_char(16, '\t'), 1);
  EXPECT_EQ(valid_char(31, 127), 0);
  EXPECT_EQ(valid_char(2, '0'), 1);
  EXPECT_EQ(valid_char(1, '['), 0);
}

TEST_F(GetkeyTest, PausekeyIgnoresTheKeysAlreadyWaiting) {
  console.keyboard.host_key(char_key('a'));
  console.keyboard.host_key(special_key(HostKey::Left));
  console.keyboard.host_key(char_key('c'));
  // This key arrives only after 30 ms, so pausekey must drop the three waiting keys and then wait
  // for it. A special key takes two reads: 0 first, then its scan code, 0x4D for Right.
  key(HostKey::Right, 30);
  EXPECT_EQ(pausekey(), 0);
  EXPECT_EQ(getch(), 0x4D);
}

TEST(Tones, BlockForTheirWholeLengthAndLeaveTheSpeakerOff) {
  TestHost host;
  pc::Pc pc(&host, no_card());
  struct Case {
    void (*tone)();
    pc::Nanos ms;
  };
  for (const Case c : {Case{warning_sound, 600}, Case{good_sound, 400}, Case{bad_sound, 900}}) {
    const pc::Nanos t = host.t;
    unsigned hz = 0;
    // The tone blocks, so its pitch can only be sampled by a callback that the host runs 50 ms
    // into it.
    host.at(50, [&](pc::Machine&) { hz = pc.pit->speaker_hz(); });
    c.tone();
    EXPECT_EQ(hz, c.ms == 400 ? 1000u : c.ms == 900 ? 50u : 500u);
    EXPECT_EQ(host.t - t, c.ms * pc::NS_PER_MS);
    // Bits 0 and 1 of port 0x61 are the timer gate and the speaker data line; both must be clear
    // for silence.
    EXPECT_EQ(inportb(0x61) & 3, 0);
  }
}

}  // namespace
}  // namespace screen_test
