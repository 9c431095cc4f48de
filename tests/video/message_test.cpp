// The message line: messages, questions, click-to-choose, text entry and text blocks.
#include <cstdio>
#include <cstring>
#include <string>

#include "getkey.h"
#include "vid_fixture.h"

namespace screen_test {
namespace {

using pc::HostKey;
using pc::MouseButton;

class MessageTest : public VidTest {
 protected:
  void SetUp() override {
    VidTest::SetUp();
    ASSERT_EQ(vid_main_screen(), 1);
    mouse_show();
  }
  void click(int x, int y, MouseButton b = MouseButton::Left, int ms = 5) {
    move(x, y, ms);
    button(b, true, ms + 1);
    button(b, false, ms + 50);
  }
  void type(const std::string& s, int ms = 5) {
    for (char c : s) key(static_cast<char32_t>(static_cast<unsigned char>(c)), ms++);
  }
};

TEST_F(MessageTest, AShortMessageBlanksTheRestOfTheLine) {
  vid_message("A much longer message than the next one..");
  vid_message("Ready...");
  EXPECT_TRUE(text_at(35, 295, "Ready...                                ", 10));
  EXPECT_EQ(count(33, 293, 356, 304, 0) + count(33, 293, 356, 304, 10), 324 * 12);
  EXPECT_EQ(getcolor(), 10);
  // Longer than the line: cut at 40 characters, nothing drawn past the box.
  vid_message("0123456789012345678901234567890123456789XYZ");
  EXPECT_TRUE(text_at(35, 295, "0123456789012345678901234567890123456789", 10));
  EXPECT_EQ(count(357, 295, 400, 302, 10), 0);
}

TEST_F(MessageTest, YesNoQuestionAnswers) {
  struct Case {
    const char* name;
    std::function<void()> answer;
    int want;
  };
  const Case cases[] = {
      {"key y", [this] { key('y', 5); }, 1},
      {"key Y", [this] { key('Y', 5); }, 1},
      {"key N", [this] { key('N', 5); }, 0},
      {"Enter", [this] { key(HostKey::Enter, 5); }, 0},
      {"click YES", [this] { click(280, 315); }, 1},
      {"click NO", [this] { click(320, 315); }, 0},
      {"right click YES", [this] { click(280, 315, MouseButton::Right); }, 0},
      {"click elsewhere", [this] { click(100, 50); }, 0},
  };
  for (const Case& c : cases) {
    c.answer();
    EXPECT_EQ(vid_yesto("Quit without saving program?"), c.want) << c.name;
    EXPECT_EQ(console.keyboard.waiting(), 0) << c.name;
    host.t += 100 * pc::NS_PER_MS;
    deliver_now();
  }
  // Afterwards the buttons are blank and the line is clear.
  EXPECT_EQ(count(272, 310, 348, 322, 14), 0);
  EXPECT_EQ(count(33, 293, 356, 304, 10), 0);
}

TEST_F(MessageTest, WhileAQuestionIsOpenItsButtonsAreLabelled) {
  // Seen from inside the wait: the question, YES and NO.
  bool seen = false;
  host.at(20, [&](pc::Machine&) {
    seen = text_at(35, 295, "Quit without saving program?", 10) && text_at(280, 313, "YES", 14) &&
           text_at(320, 313, "NO", 14);
  });
  key('n', 30);
  EXPECT_EQ(vid_yesto("Quit without saving program?"), 0);
  EXPECT_TRUE(seen);
}

TEST_F(MessageTest, ClickToChooseGivesTheCellOrTheDefault) {
  click(32 + 144 * 0 + 10, 22 + 16 * 3 + 5);  // pattern button 12
  EXPECT_EQ(vid_get_mouse(PATTERN_REGION, 7), 12);
  click(32 + 10, 22 + 48 + 5, MouseButton::Right, 100);
  EXPECT_EQ(vid_get_mouse(PATTERN_REGION, 7), 7);
  click(400, 250, MouseButton::Left, 100);
  EXPECT_EQ(vid_get_mouse(PATTERN_REGION, 7), 7);
  host.t += 200 * pc::NS_PER_MS;
  deliver_now();
  key('q', 5);
  EXPECT_EQ(vid_get_mouse(PATTERN_REGION, 7), 7);
  EXPECT_EQ(console.keyboard.waiting(), 1);  // the key stays for the caller
}

TEST_F(MessageTest, ClickToChooseWaitsForHeldButtonsToBeReleased) {
  move(50, 30);
  button(MouseButton::Left, true);
  deliver_now();
  button(MouseButton::Left, false, 300);
  key('x', 400);
  EXPECT_EQ(vid_get_mouse(PATTERN_REGION, 7), 7);
  EXPECT_GE(host.t, 400 * pc::NS_PER_MS);
}

TEST_F(MessageTest, TextEntryCutsTheStartingText) {
  char s[21] = "ABCDEFGHIJKLMNOPQRST";
  key(HostKey::Enter, 5);
  moveto(35, 295);
  setcolor(10);
  EXPECT_EQ(ggetstr(27, s, 14, 0), 1);
  EXPECT_STREQ(s, "ABCDEFGHIJKLMN");
  EXPECT_TRUE(text_at(35, 295, "ABCDEFGHIJKLMN", 10));
}

TEST_F(MessageTest, TextEntryRules) {
  struct Case {
    const char* start;
    int max, flags;
    std::string typed;
    bool escape;
    const char* want;
    int result;
  };
  const Case cases[] = {
      {"", 14, 27, "\b\bab", false, "ab", 1},    // Backspace on empty does nothing
      {"abc", 4, 27, "defg", false, "abcd", 1},  // full: typing does nothing
      {"", 20, 3, "a b.c", false, "abc", 1},     // flags 3 refuse space and "."
      {"", 20, 27, "a b.c", false, "a b.c", 1},
      {"", 20, 27, "x{|}~y", false, "xy", 1},  // never accepted
      {"", 20, 27, "ab\bc", false, "ac", 1},
      {"old", 20, 27, "new", true, "oldnew", 0},  // Escape keeps what was typed
  };
  for (const Case& c : cases) {
    char s[80];
    std::snprintf(s, sizeof s, "%s", c.start);
    type(c.typed);
    key(c.escape ? HostKey::Escape : HostKey::Enter, 40);
    vid_message("");
    moveto(35, 295);
    EXPECT_EQ(ggetstr(c.flags, s, c.max, 0), c.result) << c.want;
    EXPECT_STREQ(s, c.want);
  }
}

TEST_F(MessageTest, TheCursorBlinksAtTheEndOfTheText) {
  char s[20] = "ab";
  int block = -1, cleared = -1;
  // Time runs only while entry waits: a block after 150 ms, cleared again 150 ms later.
  host.at(200, [&](pc::Machine&) { block = count(51, 295, 58, 302, 10); });
  host.at(320, [&](pc::Machine&) { cleared = count(51, 295, 58, 302, 10); });
  key(HostKey::Enter, 400);
  moveto(35, 295);
  setcolor(10);
  EXPECT_EQ(ggetstr(27, s, 10, 0), 1);
  EXPECT_EQ(block, 64);
  EXPECT_EQ(cleared, 0);
}

TEST_F(MessageTest, PromptedEntryWritesAfterThePrompt) {
  char s[80] = "";
  type("song1");
  key(HostKey::Enter, 20);
  EXPECT_EQ(vid_getstr("Save as: ", s, 79, 3), 1);
  EXPECT_STREQ(s, "song1");
  EXPECT_TRUE(text_at(35, 295, "Save as: song1", 10));
}

TEST_F(MessageTest, AClosedWindowEndsEntryAndQuestions) {
  console.window_closed();
  char s[20] = "x";
  moveto(35, 295);
  EXPECT_EQ(ggetstr(27, s, 10, 0), 0);
  EXPECT_EQ(vid_yesto("Sure?"), 0);
  EXPECT_EQ(vid_main_screen(), 1);  // the flush of waiting keys ends
}

class TextBlockTest : public VidTest {};

TEST_F(TextBlockTest, JustifiedLinesReachTheRightEdgeAndTheLastIsNot) {
  setcolor(15);
  // 10 characters a line, lines 12 pixels apart.
  EXPECT_EQ(gtext_block(3, "aa bb cc dd ee", 0, 0, 80, 0), 1);
  // "aa bb cc " then "dd ee": the first line widened so cc ends at the right edge.
  EXPECT_TRUE(text_at(0, 0, "aa", 15));
  EXPECT_TRUE(text_at(64, 0, "cc", 15));  // gap 8 + 8 * (10 - 8) / 2 = 16
  EXPECT_TRUE(text_at(0, 12, "dd ee", 15));
}

TEST_F(TextBlockTest, AWordLongerThanALineIsBrokenAndOneSpaceDividesNothing) {
  setcolor(15);
  EXPECT_EQ(gtext_block(1, "abcdefghijklmnop", 0, 0, 40, 0), 1);
  EXPECT_TRUE(text_at(0, 0, "abcde", 15));
  EXPECT_TRUE(text_at(0, 8, "fghij", 15));
  EXPECT_TRUE(text_at(0, 24, "p", 15));
  EXPECT_EQ(gtext_block(1, "abc defgh", 0, 100, 40, 0), 1);  // one space, justified
  EXPECT_TRUE(text_at(0, 100, "abc", 15));
  EXPECT_TRUE(text_at(0, 108, "defgh", 15));
  EXPECT_EQ(gtext_block(0, "x y", 0, 200, 3, 0), 1);  // narrower than a character
  EXPECT_TRUE(text_at(0, 200, "x", 15));
}

}  // namespace
}  // namespace screen_test
