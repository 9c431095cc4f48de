/*
 * Turns script text into timed actions through pc::parse_script and checks either the list or the
 * refusal. Times count in nanoseconds from the script's start, each command moving the time on for
 * the next, and the parser ends the list with a Close of its own. Scripts meant to succeed go
 * through the parse helper, while refusals call parse_script directly to see the error and the
 * emptied list. The UTF-8 cases run through both decode_utf8 and a type line, which must agree on
 * what is valid.
 */
#include "script.h"

#include <gtest/gtest.h>

using pc::ScriptAction;
using Kind = pc::ScriptAction::Kind;

namespace {

constexpr pc::Nanos MS = pc::NS_PER_MS;

// A failure is only recorded here and the test runs on, so callers check the size before they
// index the result.
std::vector<ScriptAction> parse(const std::string& text) {
  std::vector<ScriptAction> a;
  std::string error;
  EXPECT_TRUE(pc::parse_script(text, a, error)) << error;
  return a;
}

}  // namespace

TEST(Script, EachCommandWaits20MsAfterItAndTheWindowClosesAtTheEnd) {
  const auto a = parse(
      "# a session\n"
      "\n"
      "key Enter\n"
      "wait 100\n"
      "move 10 20   # to the corner\n"
      "click right 5 6\n"
      "type ab\n"
      "press middle\n"
      "release middle\n"
      "shot out.png\n");
  struct Want {
    Kind kind;
    pc::Nanos at;
  };
  // Enter at 0, its 20 ms step and the wait of 100 put the first move at 120: a wait adds no step
  // of its own. The click at 140 becomes a move and a press at the same moment and a release 50 ms
  // later. Each typed character is a Key action with its own step, at 210 and 230.
  const std::vector<Want> want = {
      {Kind::Key, 0},          {Kind::Move, 120 * MS},    {Kind::Move, 140 * MS},
      {Kind::Press, 140 * MS}, {Kind::Release, 190 * MS}, {Kind::Key, 210 * MS},
      {Kind::Key, 230 * MS},   {Kind::Press, 250 * MS},   {Kind::Release, 270 * MS},
      {Kind::Shot, 290 * MS},  {Kind::Close, 310 * MS},
  };
  ASSERT_EQ(a.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(a[i].kind, want[i].kind) << i;
    EXPECT_EQ(a[i].at, want[i].at) << i;
  }
  EXPECT_EQ(a[0].key.key, pc::HostKey::Enter);
  EXPECT_EQ(a[1].x, 10);
  EXPECT_EQ(a[1].y, 20);
  EXPECT_EQ(a[3].button, pc::MouseButton::Right);
  EXPECT_EQ(a[5].key.ch, U'a');
  EXPECT_EQ(a[6].key.ch, U'b');
  EXPECT_EQ(a[9].file, "out.png");
  EXPECT_EQ(a[3].line, 6);
}

TEST(Script, AClickHoldsAsLongAsItSaysAndZeroIsATap) {
  struct Case {
    const char* text;
    pc::Nanos release_at;
  };
  // The hold is an optional last number in milliseconds, 50 when left out.
  for (const Case c : {Case{"click left 1 2", 50 * MS}, Case{"click middle 1 2 200", 200 * MS},
                       Case{"click right 1 2 0", 0}}) {
    const auto a = parse(c.text);
    // Move, press, release and the closing action.
    ASSERT_EQ(a.size(), 4u) << c.text;
    EXPECT_EQ(a[1].kind, Kind::Press) << c.text;
    EXPECT_EQ(a[1].at, 0u) << c.text;
    EXPECT_EQ(a[2].kind, Kind::Release) << c.text;
    EXPECT_EQ(a[2].at, c.release_at) << c.text;
    EXPECT_EQ(a[3].at, c.release_at + 20 * MS) << c.text;
  }
}

TEST(Script, KeyNames) {
  struct Case {
    const char* name;
    pc::HostKey key;
    char32_t ch;
    bool ctrl;
  };
  // A single character names itself, even the # that starts a comment after other commands. Ctrl
  // with a capital letter yields the small letter and the ctrl flag.
  const Case cases[] = {
      {"a", pc::HostKey::Char, U'a', false},           {"#", pc::HostKey::Char, U'#', false},
      {"Space", pc::HostKey::Char, U' ', false},       {"Escape", pc::HostKey::Escape, 0, false},
      {"PgDn", pc::HostKey::PgDn, 0, false},           {"Plus", pc::HostKey::KpPlus, 0, false},
      {"Minus", pc::HostKey::KpMinus, 0, false},       {"F10", pc::HostKey::F10, 0, false},
      {"Ctrl-Q", pc::HostKey::Char, U'q', true},       {"Ctrl-X", pc::HostKey::Char, U'x', true},
      {"Backspace", pc::HostKey::Backspace, 0, false}, {"Delete", pc::HostKey::Delete, 0, false},
  };
  for (const Case& c : cases) {
    const auto a = parse(std::string("key ") + c.name);
    ASSERT_EQ(a.size(), 2u) << c.name;
    EXPECT_EQ(a[0].key.key, c.key) << c.name;
    EXPECT_EQ(a[0].key.ch, c.ch) << c.name;
    EXPECT_EQ(a[0].key.ctrl, c.ctrl) << c.name;
  }
}

TEST(Script, TypeTakesTheRestOfTheLineAsItStands) {
  // Only the one space after the command is dropped. The second space and the # are typed, and the
  // line's end is not.
  const auto a = parse("type  x # é\n");
  std::u32string typed;
  for (const auto& e : a)
    if (e.kind == Kind::Key) typed += e.key.ch;
  EXPECT_EQ(typed, U" x # \u00e9");
}

TEST(Script, BadLinesAreRefusedWithTheirLineNumber) {
  struct Case {
    const char* text;
    const char* error_start;
  };
  // The long wait does not fit in 64 bits, so it must be caught as a number, not wrapped. The
  // point 640 is one past the last column, 639.
  const Case cases[] = {
      {"jump 3", "line 1: unknown command"},
      {"wait 5\nwait -1", "line 2: wait"},
      {"wait 99999999999999999999", "line 1: wait"},
      {"wait", "line 1: wait"},
      {"key Hyper", "line 1: unknown key"},
      {"key", "line 1: unknown key"},
      {"move 640 0", "line 1: the point is off"},
      {"move 1", "line 1: move takes"},
      {"click up 1 1", "line 1: click takes"},
      {"click left 1 1 -5", "line 1: click holds"},
      {"click left 1 1 5 5", "line 1: click takes"},
      {"press", "line 1: press takes"},
      {"shot", "line 1: shot takes"},
      {"type \xff", "line 1: type"},
  };
  for (const Case& c : cases) {
    std::vector<ScriptAction> a;
    std::string error;
    EXPECT_FALSE(pc::parse_script(c.text, a, error)) << c.text;
    // Searching backwards from position 0 can match only at the start, so the rest of the message
    // may vary.
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << c.text << " -> " << error;
    // Nothing of a refused script survives, even when an earlier line was good, as in "wait 5"
    // before "wait -1".
    EXPECT_TRUE(a.empty());
  }
}

TEST(Script, AScriptLastingMoreThanAYearIsRefusedAtTheLineThatPassesIt) {
  // 365 waits of a day are a year to the millisecond; the next wait, click hold, step or
  // typed character passes it.
  std::string year;
  // Waits add no step, so 365 times 86,400,000 ms lands exactly on the limit, which is still
  // allowed.
  for (int i = 0; i < 365; ++i) year += "wait 86400000\n";
  const auto a = parse(year);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].at, 365ull * 86'400'000 * MS);
  for (const char* last : {"wait 1", "key a", "click left 1 1 0", "type ab"}) {
    std::vector<ScriptAction> out;
    std::string error;
    EXPECT_FALSE(pc::parse_script(year + "# the last\n" + last + "\n", out, error)) << last;
    EXPECT_EQ(error, "line 367: the script lasts more than 365 days") << last;
    EXPECT_TRUE(out.empty());
  }
}

TEST(Script, TypeTakesUtf8AndNothingThatOnlyLooksLikeIt) {
  struct Case {
    const char* bytes;
    char32_t ch;  // 0: refused
  };
  // The accepted rows sit on the edges of the valid ranges: either side of the surrogates, the
  // first four-byte character and the last code point. The refused ones are past 0x10FFFF (F4 90
  // 80 80 would be 0x110000), five bytes long, surrogates (ED A0 80 would be 0xD800), longer than
  // needed (C0 AF would be a slash), a stray continuation byte and a cut-off sequence.
  const Case cases[] = {
      {"\xc2\x80", 0x80},
      {"\xed\x9f\xbf", 0xD7FF},
      {"\xee\x80\x80", 0xE000},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF},
      {"\xf0\x90\x80\x80", 0x10000},
      {"\xf4\x90\x80\x80", 0},
      {"\xf6\x94\x9a\x86", 0},
      {"\xf8\x88\x80\x80\x80", 0},
      {"\xed\xa0\x80", 0},
      {"\xed\xbf\xbf", 0},
      {"\xc0\xaf", 0},
      {"\xc1\xbf", 0},
      {"\xe0\x80\xaf", 0},
      {"\xe0\x9f\xbf", 0},
      {"\xf0\x80\x80\xaf", 0},
      {"\xf0\x8f\xbf\xbf", 0},
      {"\x80", 0},
      {"\xe2\x96", 0},
  };
  for (const Case& c : cases) {
    std::vector<char32_t> chars;
    EXPECT_EQ(pc::decode_utf8(c.bytes, chars), c.ch != 0) << c.bytes;
    if (c.ch != 0) {
      EXPECT_EQ(chars, std::vector<char32_t>{c.ch}) << c.bytes;
    }
    std::vector<ScriptAction> a;
    std::string error;
    const bool taken = pc::parse_script(std::string("type ") + c.bytes, a, error);
    EXPECT_EQ(taken, c.ch != 0) << c.bytes << " -> " << error;
    if (!taken) {
      EXPECT_EQ(error.rfind("line 1: type", 0), 0u) << error;
    }
  }
}

TEST(Script, AnEmptyScriptClosesAtOnce) {
  // Comments and blank lines take no time and give no action, which leaves the closing one alone
  // at 0.
  const auto a = parse("# nothing\n\n");
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].kind, Kind::Close);
  EXPECT_EQ(a[0].at, 0u);
}
