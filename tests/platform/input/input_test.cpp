// The mouse driver on interrupt 33h and the BIOS keyboard, as the program reaches them.
#include <vector>

#include "bios_keyboard.h"
#include "conio.h"
#include "dos.h"
#include "dosmem.h"
#include "screen_fixture.h"

namespace screen_test {
namespace {

using pc::HostKey;
using pc::MouseButton;

// Each test talks to the driver through call, the way a program would. Host events go in with move
// and button and are handed over by deliver_now, so a query issued before that step would not find
// them.
class MouseDriverTest : public ScreenTest {
 protected:
  // One REGS serves as both input and output, so the returned copy shows the registers as the
  // interrupt left them. Arguments are cut to 16 bits, and those left out go in as 0.
  REGS call(int ax, int bx = 0, int cx = 0, int dx = 0) {
    REGS r{};
    r.x.ax = static_cast<uint16_t>(ax);
    r.x.bx = static_cast<uint16_t>(bx);
    r.x.cx = static_cast<uint16_t>(cx);
    r.x.dx = static_cast<uint16_t>(dx);
    int86(0x33, &r, &r);
    return r;
  }
};

TEST_F(MouseDriverTest, ResetAnswersInstalledAndLeavesThePointerHidden) {
  const REGS r = call(0);
  EXPECT_EQ(r.x.ax, 0xFFFF);
  // Function 0 answers with FFFFh in AX for an installed driver and the number of buttons in BX.
  EXPECT_EQ(r.x.bx, 3);
  // The counter starts at -1, so a single show brings it to 0 and makes the pointer visible.
  EXPECT_EQ(console.mouse.visibility(), -1);
}

TEST_F(MouseDriverTest, VisibilityCountsHidesAndShowsButNeverAboveZero) {
  call(0);
  call(1);
  EXPECT_TRUE(console.mouse.pointer_shown());
  call(1);  // stays at 0
  // One hide takes the counter from 0 to -1. Had the second show been counted up to 1, the pointer
  // would still be visible after this.
  call(2);
  EXPECT_FALSE(console.mouse.pointer_shown());
  call(2);
  call(1);
  EXPECT_FALSE(console.mouse.pointer_shown());  // two hides need two shows
  call(1);
  EXPECT_TRUE(console.mouse.pointer_shown());
}

TEST_F(MouseDriverTest, PositionAndButtonsAreReportedInPixelsAndAsTheBitMask) {
  call(0);
  move(123, 45);
  button(MouseButton::Left, true);
  button(MouseButton::Right, true);
  deliver_now();
  REGS r = call(3);
  // Left is bit 0 and right is bit 1, so both held give 1 + 2 = 3.
  EXPECT_EQ(r.x.bx, 3);
  EXPECT_EQ(r.x.cx, 123);
  EXPECT_EQ(r.x.dx, 45);
  button(MouseButton::Left, false);
  button(MouseButton::Middle, true);
  deliver_now();
  // Right is still held from before and middle is bit 2, so the mask is 2 + 4 = 6.
  EXPECT_EQ(call(3).x.bx, 6);
}

TEST_F(MouseDriverTest, APositionQueryThatFindsNothingNewLetsAMillisecondPass) {
  call(0);
  call(3);
  const auto t = host.t;
  // Nothing has changed since the last query, so the clock moves on by one millisecond. A loop
  // that does nothing but poll the mouse therefore still sees time pass.
  call(3);
  EXPECT_EQ(host.t, t + pc::NS_PER_MS);
  move(10, 10);
  deliver_now();
  const auto t2 = host.t;
  call(3);
  // The delivered motion was news to this query, so it costs no time.
  EXPECT_EQ(host.t, t2);
}

TEST_F(MouseDriverTest, PressAndReleaseCountsSinceTheLastQuery) {
  call(0);
  move(10, 20);
  button(MouseButton::Left, true);
  move(30, 40);
  button(MouseButton::Left, false);
  button(MouseButton::Left, true);
  button(MouseButton::Left, false);
  deliver_now();
  // Function 5 takes the button number in BX, 0 for left, and returns the presses in BX with the
  // position of the last one in CX and DX.
  REGS r = call(5, 0);
  EXPECT_EQ(r.x.bx, 2);
  EXPECT_EQ(r.x.cx, 30);  // at the last press
  EXPECT_EQ(r.x.dx, 40);
  // Reading a count clears it, so asking again gives 0. Releases are counted apart from presses,
  // and function 6 still finds its two.
  EXPECT_EQ(call(5, 0).x.bx, 0);
  EXPECT_EQ(call(6, 0).x.bx, 2);
  EXPECT_EQ(call(6, 1).x.bx, 0);
  EXPECT_EQ(call(6, 7).x.bx, 0);  // no such button
}

TEST_F(MouseDriverTest, AClickReleasedBeforeAnyQuerySawItStillReadsDown) {
  // A tap: press and release reach the driver between two queries. The button reads down from
  // the next query for the quick click's time, then up; both counts moved.
  for (const int function : {3, 5}) {
    call(0);
    call(3);
    button(MouseButton::Right, true);
    button(MouseButton::Right, false);
    deliver_now();
    const REGS first = call(function, 1);
    // Function 3 has the button mask in BX, while function 5 uses BX for the press count and has
    // the mask in AX. Right alone is 2 in either register.
    EXPECT_EQ(function == 3 ? first.x.bx : first.x.ax, 2) << function;
    const auto from = host.t;
    // Each query that finds nothing new lets a millisecond pass, which is what moves this loop
    // along. The limit of 1000 ms ends it if the button stays down.
    while (call(3).x.bx == 2 && host.t - from < 1000 * pc::NS_PER_MS) {
    }
    EXPECT_EQ(host.t - from, pc::MouseDriver::QUICK_CLICK_NS) << function;
    // The first query with function 5 has already taken the one press. Function 3 leaves the
    // counts alone, so after it the press is still there.
    EXPECT_EQ(call(5, 1).x.bx, function == 5 ? 0 : 1) << function;
    EXPECT_EQ(call(6, 1).x.bx, 1) << function;
  }
}

TEST_F(MouseDriverTest, AClickSeenDownIsUpAtOnceWhenReleased) {
  call(0);
  button(MouseButton::Left, true);
  deliver_now();
  // This query has seen the button down, so the release below needs no extra hold time and shows
  // at once.
  EXPECT_EQ(call(3).x.bx, 1);
  button(MouseButton::Left, false);
  deliver_now();
  EXPECT_EQ(call(3).x.bx, 0);
  // A tap and then the window closing: nothing stays held.
  button(MouseButton::Left, true);
  button(MouseButton::Left, false);
  deliver_now();
  // Without the closing, this tap would still read down at the next query, as in the test above.
  console.window_closed();
  EXPECT_EQ(call(3).x.bx, 0);
}

TEST_F(MouseDriverTest, RangeAndSetPositionKeepThePointerInside) {
  call(0);
  call(7, 0, 300, 100);  // given backwards
  call(8, 0, 50, 60);
  move(10, 200);
  deliver_now();
  REGS r = call(3);
  // The allowed area is x 100 to 300 and y 50 to 60, so the host position (10, 200) is pulled to
  // the nearest corner, (100, 60).
  EXPECT_EQ(r.x.cx, 100);
  EXPECT_EQ(r.x.dx, 60);
  call(4, 0, 250, 55);
  r = call(3);
  EXPECT_EQ(r.x.cx, 250);
  EXPECT_EQ(r.x.dx, 55);
}

TEST_F(MouseDriverTest, MotionCountersFollowTheMickeyRatio) {
  call(0);
  call(4, 0, 100, 100);
  // Function 11 clears the counters as it reads them, so the motion measured below starts from
  // zero at (100, 100).
  call(11);
  move(116, 108);
  deliver_now();
  REGS r = call(11);
  EXPECT_EQ(r.x.cx, 16);  // 8 mickeys per 8 pixels
  EXPECT_EQ(r.x.dx, 16);  // 16 per 8 vertically
  // Function 15 sets the mickeys per 8 pixels, here 16 across and 8 down. The move back of 16 and
  // 8 pixels then gives -16 * 16 / 8 = -32 and -8 * 8 / 8 = -8.
  call(15, 0, 16, 8);
  move(100, 100);
  deliver_now();
  r = call(11);
  EXPECT_EQ(static_cast<int16_t>(r.x.cx), -32);
  EXPECT_EQ(static_cast<int16_t>(r.x.dx), -8);
}

TEST_F(MouseDriverTest, ThePointerIsDrawnFromItsMasksAtTheHotSpot) {
  start_graphics();
  call(0);
  // A 2 x 2 shape: black, white / inverted, transparent; hot spot (1, 1).
  uint16_t* masks = reinterpret_cast<uint16_t*>(pc_dgroup_alloc(64));
  // The first 16 words are ANDed with the screen and the next 16 are XORed onto the result. FFFFh
  // with 0 leaves a row as it was, so the shape starts out fully transparent.
  for (int i = 0; i < 16; ++i) masks[i] = 0xFFFF, masks[16 + i] = 0;
  masks[0] = 0x3FFF;   // row 0: columns 0 and 1 opaque
  masks[16] = 0x4000;  // column 1 white
  masks[17] = 0x8000;  // row 1 column 0 inverted
  // Function 9 takes the hot spot in BX and CX and the masks at ES:DX. It needs a segment
  // register, so it goes through int86x and not through call.
  REGS r{};
  r.x.ax = 9;
  r.x.bx = 1;
  r.x.cx = 1;
  r.x.dx = FP_OFF(masks);
  SREGS s{};
  s.es = FP_SEG(masks);
  int86x(0x33, &r, &r, &s);
  setcolor(2);
  putpixel(49, 21, 2);
  // With the hot spot at (1, 1), the top left corner of the shape lands on (49, 21), the pixel
  // just drawn in colour 2.
  call(4, 0, 50, 22);
  call(1);
  std::vector<uint8_t> pic(640 * 350);
  console.compose_colours(pic.data());
  EXPECT_EQ(pic[21 * 640 + 49], 0);
  EXPECT_EQ(pic[21 * 640 + 50], 15);
  EXPECT_EQ(pic[22 * 640 + 49], 15);  // black inverted
  EXPECT_EQ(pic[22 * 640 + 50], 0);   // transparent: the screen
  call(2);
  console.compose_colours(pic.data());
  // With the pointer hidden, the pixel under it shows its own colour again.
  EXPECT_EQ(pic[21 * 640 + 49], 2);
}

TEST_F(MouseDriverTest, WithoutADriverTheServiceIsHarmless) {
  console.uninstall();
  REGS r{};
  int86(0x33, &r, &r);
  // AX went in as 0 and must not come back as FFFFh, which would announce a driver.
  EXPECT_EQ(r.x.ax, 0);
}

// An ordinary key gives one byte. Keys without a character, such as the arrows, give 0 and then
// their scan code, which takes two calls of getch.
struct KeyCase {
  pc::KeyEvent event;
  std::vector<int> bytes;  // what getch gives
};

pc::KeyEvent ctrl(char32_t c) {
  pc::KeyEvent e = char_key(c);
  e.ctrl = true;
  return e;
}

TEST_F(ScreenTest, HostKeysBecomeTheConsoleCodesOfThePc) {
  // Ctrl with a letter gives its place in the alphabet in either case: q is 17 and X is 24.
  // Characters beyond ASCII come out as their code page 437 bytes.
  const std::vector<KeyCase> cases = {
      {char_key('a'), {'a'}},
      {char_key('A'), {'A'}},
      {char_key('+'), {'+'}},
      {char_key('-'), {'-'}},
      {special_key(HostKey::KpPlus), {'+'}},
      {special_key(HostKey::KpMinus), {'-'}},
      {special_key(HostKey::Enter), {13}},
      {special_key(HostKey::KpEnter), {13}},
      {special_key(HostKey::Escape), {27}},
      {special_key(HostKey::Backspace), {8}},
      {ctrl('q'), {17}},
      {ctrl('X'), {24}},
      {char_key(17), {17}},
      {special_key(HostKey::Up), {0, 0x48}},
      {special_key(HostKey::Left), {0, 0x4B}},
      {special_key(HostKey::Right), {0, 0x4D}},
      {special_key(HostKey::Down), {0, 0x50}},
      {special_key(HostKey::Insert), {0, 0x52}},
      {special_key(HostKey::Delete), {0, 0x53}},
      {special_key(HostKey::F10), {0, 0x44}},
      {char_key(U'\u00e9'), {0x82}},  // é
      {char_key(U'\u2588'), {219}},   // full block
  };
  for (const KeyCase& c : cases) {
    console.keyboard.host_key(c.event);
    std::vector<int> got;
    for (std::size_t i = 0; i < c.bytes.size(); ++i) got.push_back(getch());
    EXPECT_EQ(got, c.bytes) << "char " << static_cast<int>(c.event.ch) << " key "
                            << static_cast<int>(c.event.key);
    // Only the expected number of bytes was read, so a surplus one would show up here.
    EXPECT_EQ(console.keyboard.waiting(), 0);
  }
}

TEST_F(ScreenTest, ScanCodesAreThoseOfSetOne) {
  // The high byte is the scan code and the low byte the character: 1Eh and 61h for 'a'. Keypad
  // plus has the character of '+' but a scan code of its own, 4Eh.
  EXPECT_EQ(pc::BiosKeyboard::bios_code(char_key('a')), 0x1E61);
  EXPECT_EQ(pc::BiosKeyboard::bios_code(char_key(' ')), 0x3920);
  EXPECT_EQ(pc::BiosKeyboard::bios_code(ctrl('q')), 0x1011);
  EXPECT_EQ(pc::BiosKeyboard::bios_code(special_key(HostKey::KpPlus)), 0x4E2B);
  // A character that code page 437 lacks has no BIOS code at all.
  EXPECT_FALSE(pc::BiosKeyboard::bios_code(char_key(U'\u4e2d')).has_value());
}

TEST_F(ScreenTest, TheBufferHoldsFifteenKeys) {
  // The keys run from 'a' to 't'. The first fifteen, up to 'o', are kept, and the last five are
  // lost without pushing out older ones.
  for (int i = 0; i < 20; ++i) console.keyboard.host_key(char_key('a' + i));
  EXPECT_EQ(console.keyboard.waiting(), 15);
  std::vector<int> got;
  while (console.keyboard.waiting()) got.push_back(getch());
  ASSERT_EQ(got.size(), 15u);
  EXPECT_EQ(got.front(), 'a');
  EXPECT_EQ(got.back(), 'o');
}

TEST_F(ScreenTest, KbhitLetsAMillisecondPassWhenNothingWaitsAndGetchWaits) {
  EXPECT_EQ(kbhit(), 0);
  EXPECT_EQ(host.t, pc::NS_PER_MS);
  key('z', 50);
  // No key is waiting yet, so getch lets the clock run until the key arrives at about 50 ms.
  EXPECT_EQ(getch(), 'z');
  EXPECT_GE(host.t, 50 * pc::NS_PER_MS);
  EXPECT_LE(host.t, 52 * pc::NS_PER_MS);
}

TEST_F(ScreenTest, AfterTheWindowClosesAnEscapeIsAlwaysWaiting) {
  console.keyboard.host_key(char_key('y'));
  console.window_closed();
  EXPECT_EQ(kbhit(), 1);
  EXPECT_EQ(getch(), 'y');  // what was typed before still comes first
  // Reading the Escape does not use it up. Every round finds another one, so a program that keeps
  // asking for keys is not left waiting.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(kbhit(), 1);
    EXPECT_EQ(getch(), 27);
  }
}

}  // namespace
}  // namespace screen_test
