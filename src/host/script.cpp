/*
 * Turns a script's text into a list of timed actions. parse_script() walks the lines with one
 * running clock, stamps each action with it, and moves it on by waits, click holds and a fixed
 * step after the other commands. The helpers above it check numbers, buttons, key names and UTF-8
 * strictly, so a misspelt line is refused. The first bad line ends the parse with its number in
 * `error` and no actions; a good script ends with a Close.
 */
#include "script.h"

#include <cctype>
#include <charconv>
#include <sstream>

namespace pc {

namespace {

// The longest wait a script may ask for: a day.
constexpr long long MAX_WAIT_MS = 24LL * 60 * 60 * 1000;
// The longest a whole script may last, its waits and the steps between its commands together:
// a year, far inside what the PC's clock can count.
constexpr long long MAX_SCRIPT_DAYS = 365;
// The days are multiplied as long long: a year is 31,536,000,000 ms, more than 32 bits hold.
constexpr Nanos MAX_SCRIPT_NS = static_cast<Nanos>(MAX_SCRIPT_DAYS * MAX_WAIT_MS) * NS_PER_MS;

std::string lower(std::string s) {
  // tolower() is undefined for negative values, which the bytes of non-ASCII text would be where
  // char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  const std::size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

}  // namespace

// Characters are appended to `out` as they are decoded, so after a false return it may hold those
// before the bad byte.
bool decode_utf8(const std::string& s, std::vector<char32_t>& out) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t c = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      c = b & 0x07;
    } else {
      return false;
    }
    // i + extra is the last byte the character needs, checked before the loop reads it. A lone C3
    // at the end of the text has extra 1 and fails here.
    if (i + static_cast<std::size_t>(extra) >= s.size() && extra > 0) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto cb = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((cb & 0xC0) != 0x80) return false;
      // Each following byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29, which is
      // U+00E9.
      c = (c << 6) | (cb & 0x3F);
    }
    // Only the shortest form of a character is UTF-8, and only characters of Unicode: no
    // surrogate halves, nothing past U+10FFFF.
    static constexpr char32_t SHORTEST[] = {0, 0x80, 0x800, 0x10000};
    // C0 80, for example, decodes to 0, below the 0x80 that a two-byte form must reach, and is
    // refused.
    if (c < SHORTEST[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    out.push_back(c);
    i += 1 + static_cast<std::size_t>(extra);
  }
  return true;
}

namespace {

bool number(const std::string& s, long long& v) {
  const char* end = s.data() + s.size();
  const auto r = std::from_chars(s.data(), end, v);
  // The whole string must be the number: "12ms" stops short of the end, and an empty, overflowing
  // or "+5" argument sets an error.
  return r.ec == std::errc{} && r.ptr == end;
}

std::optional<MouseButton> button(const std::string& s) {
  const std::string b = lower(s);
  if (b == "left") return MouseButton::Left;
  if (b == "right") return MouseButton::Right;
  if (b == "middle") return MouseButton::Middle;
  return std::nullopt;
}

KeyEvent special(HostKey k) {
  KeyEvent e;
  e.key = k;
  return e;
}

}  // namespace

// A single character is taken as it stands, case included, while longer names ignore case. Shift
// is set for capital letters only, not for signs such as "!".
std::optional<KeyEvent> script_key(const std::string& name) {
  if (name.size() == 1) {
    const auto c = static_cast<unsigned char>(name[0]);
    // Printable ASCII without the space, which a trimmed argument cannot hold; it has the name
    // "space" below.
    if (c < 33 || c > 126) return std::nullopt;
    KeyEvent e;
    e.ch = c;
    e.shift = std::isupper(c) != 0;
    return e;
  }
  const std::string n = lower(name);
  // clang-format off
  static const struct { const char* name; HostKey key; } NAMES[] = {
    {"enter", HostKey::Enter},   {"escape", HostKey::Escape}, {"backspace", HostKey::Backspace},
    {"tab", HostKey::Tab},       {"up", HostKey::Up},         {"down", HostKey::Down},
    {"left", HostKey::Left},     {"right", HostKey::Right},   {"insert", HostKey::Insert},
    {"delete", HostKey::Delete}, {"home", HostKey::Home},     {"end", HostKey::End},
    {"pgup", HostKey::PgUp},     {"pgdn", HostKey::PgDn},     {"plus", HostKey::KpPlus},
    {"minus", HostKey::KpMinus}, {"f1", HostKey::F1},         {"f2", HostKey::F2},
    {"f3", HostKey::F3},         {"f4", HostKey::F4},         {"f5", HostKey::F5},
    {"f6", HostKey::F6},         {"f7", HostKey::F7},         {"f8", HostKey::F8},
    {"f9", HostKey::F9},         {"f10", HostKey::F10},
  };
  // clang-format on
  for (const auto& k : NAMES)
    if (n == k.name) return special(k.key);
  if (n == "space") {
    KeyEvent e;
    e.ch = U' ';
    return e;
  }
  // The length check comes first, so n[5] exists. "Ctrl-C" gives the letter c with the ctrl flag,
  // not a control code.
  if (n.size() == 6 && n.compare(0, 5, "ctrl-") == 0 && n[5] >= 'a' && n[5] <= 'z') {
    KeyEvent e;
    e.ch = static_cast<char32_t>(n[5]);
    e.ctrl = true;
    return e;
  }
  return std::nullopt;
}

bool parse_script(const std::string& text, std::vector<ScriptAction>& actions, std::string& error) {
  actions.clear();
  std::istringstream in(text);
  std::string raw;
  Nanos t = 0;
  int line_no = 0;
  // Returns false so that callers can return its result directly, and empties the list so that no
  // half-parsed script can be run.
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(line_no) + ": " + why;
    actions.clear();
    return false;
  };
  // Each step is at most a day, so the sum is checked before it could ever wrap.
  auto pass = [&](Nanos ns) {
    t += ns;
    return t <= MAX_SCRIPT_NS;
  };
  const std::string too_long =
      "the script lasts more than " + std::to_string(MAX_SCRIPT_DAYS) + " days";
  while (std::getline(in, raw)) {
    ++line_no;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const std::string line = trim(raw);
    if (line.empty() || line[0] == '#') continue;
    const std::size_t sp = line.find_first_of(" \t");
    const std::string command = lower(line.substr(0, sp));
    // The text of key and type is taken as it stands; elsewhere a # starts a comment.
    std::string rest = sp == std::string::npos ? std::string() : line.substr(sp + 1);
    // Only one separator was removed, so "type", two spaces and "a" types a space and then a.
    // Blanks at the line's end went with the earlier trim.
    if (command != "type") rest = trim(rest);
    // A file name for shot therefore cannot contain a #, while "key #" still works.
    if (command != "type" && command != "key") rest = trim(rest.substr(0, rest.find('#')));
    std::vector<std::string> args;
    {
      std::istringstream words(rest);
      for (std::string w; words >> w;) args.push_back(w);
    }
    ScriptAction a;
    a.line = line_no;
    a.at = t;
    if (command == "wait") {
      long long ms = 0;
      if (args.size() != 1 || !number(args[0], ms) || ms < 0 || ms > MAX_WAIT_MS)
        return fail("wait takes milliseconds, 0 to " + std::to_string(MAX_WAIT_MS));
      if (!pass(static_cast<Nanos>(ms) * NS_PER_MS)) return fail(too_long);
      // Skips the fixed step at the bottom of the loop, so a wait lasts exactly what it says and
      // "wait 0" takes no time.
      continue;
    }
    if (command == "key") {
      const auto key = args.size() == 1 ? script_key(args[0]) : std::nullopt;
      if (!key) return fail("unknown key '" + rest + "'");
      a.kind = ScriptAction::Kind::Key;
      a.key = *key;
      actions.push_back(a);
    } else if (command == "type") {
      std::vector<char32_t> chars;
      if (!decode_utf8(rest, chars)) return fail("type: the text is not UTF-8");
      for (std::size_t i = 0; i < chars.size(); ++i) {
        a.kind = ScriptAction::Kind::Key;
        a.key = KeyEvent{};
        a.key.ch = chars[i];
        a.at = t;
        actions.push_back(a);
        // Steps go between the characters only, as the last one's step is added at the end of the
        // loop: "type abc" takes three steps, like three key lines.
        if (i + 1 < chars.size() && !pass(SCRIPT_STEP_NS)) return fail(too_long);
      }
    } else if (command == "move" || command == "click") {
      const bool click = command == "click";
      const std::size_t first = click ? 1 : 0;
      long long x = 0, y = 0, hold_ms = SCRIPT_CLICK_NS / NS_PER_MS;
      // A move has no button; Left merely lets it through the shared check below. A click without
      // arguments also gets Left, but fails on the count.
      std::optional<MouseButton> b = click && !args.empty() ? button(args[0]) : MouseButton::Left;
      const bool held = click && args.size() == first + 3;
      // The count is tested first, and the short circuit keeps args[first] and args[first + 1]
      // from being read when they are absent.
      if ((args.size() != first + 2 && !held) || !b || !number(args[first], x) ||
          !number(args[first + 1], y))
        return fail(click ? "click takes left|right|middle X Y [MS]" : "move takes X Y");
      if (held && (!number(args[first + 2], hold_ms) || hold_ms < 0 || hold_ms > MAX_WAIT_MS))
        return fail("click holds 0 to " + std::to_string(MAX_WAIT_MS) + " milliseconds");
      // Tested while still long long, so a huge number is refused here rather than cut down to a
      // valid-looking int.
      if (x < 0 || x >= VideoSource::WIDTH || y < 0 || y >= VideoSource::HEIGHT)
        return fail("the point is off the 640 x 350 screen");
      a.kind = ScriptAction::Kind::Move;
      a.x = static_cast<int>(x);
      a.y = static_cast<int>(y);
      actions.push_back(a);
      // A click is three actions: the move and the press share one time, and the release comes
      // after the hold.
      if (click) {
        a.kind = ScriptAction::Kind::Press;
        a.button = *b;
        actions.push_back(a);
        if (!pass(static_cast<Nanos>(hold_ms) * NS_PER_MS)) return fail(too_long);
        a.kind = ScriptAction::Kind::Release;
        a.at = t;
        actions.push_back(a);
      }
    } else if (command == "press" || command == "release") {
      const auto b = args.size() == 1 ? button(args[0]) : std::nullopt;
      if (!b) return fail(command + " takes left, right or middle");
      a.kind = command == "press" ? ScriptAction::Kind::Press : ScriptAction::Kind::Release;
      a.button = *b;
      actions.push_back(a);
    } else if (command == "shot") {
      if (args.size() != 1) return fail("shot takes one file name");
      a.kind = ScriptAction::Kind::Shot;
      a.file = args[0];
      actions.push_back(a);
    } else {
      return fail("unknown command '" + command + "'");
    }
    if (!pass(SCRIPT_STEP_NS)) return fail(too_long);
  }
  // Stamped after the last step or wait, so a final "wait 2000" delays the close by two seconds. A
  // script of comments alone gives just a Close at 0.
  ScriptAction close;
  close.kind = ScriptAction::Kind::Close;
  close.at = t;
  close.line = line_no;
  actions.push_back(close);
  return true;
}

}  // namespace pc
