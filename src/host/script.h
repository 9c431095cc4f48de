// The scripted host's script: one command per line, run at given moments of the PC's clock.
//
//   wait MS                    let MS milliseconds pass
//   key NAME                   press and release a key: a printable character, or Enter, Escape,
//                              Backspace, Tab, Space, Up, Down, Left, Right, Insert, Delete, Home,
//                              End, PgUp, PgDn, Plus, Minus, F1..F10, Ctrl-A..Ctrl-Z
//   type TEXT                  type the characters of TEXT (the rest of the line), 20 ms apart
//   move X Y                   move the pointer to (X, Y) in screen pixels
//   press left|right|middle    press a button and hold it
//   release left|right|middle  release it
//   click left|right X Y [MS]  move there, press, wait MS ms (50 unless given), release; with 0
//                              the press and the release reach the PC in one poll, as a tap
//   shot FILE.png              write the visual page as a 640 x 350 PNG
//
// Each command waits 20 ms after it, unless it is a wait. A line whose first non-blank character
// is # is a comment, and so is the rest of a line after a # in the commands that take no text
// (all but key and type); blank lines are skipped. After the last command the window closes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "machine.h"

namespace pc {

struct ScriptAction {
  enum class Kind { Key, Move, Press, Release, Shot, Close };
  Kind kind = Kind::Close;
  Nanos at = 0;
  KeyEvent key;
  int x = 0, y = 0;
  MouseButton button = MouseButton::Left;
  std::string file;
  int line = 0;  // where it was written
};

inline constexpr Nanos SCRIPT_STEP_NS = 20 * NS_PER_MS;
inline constexpr Nanos SCRIPT_CLICK_NS = 50 * NS_PER_MS;

// The actions of a script in time order, ending with the window's close; false with
// "line N: reason" when a line is not a command of the script.
bool parse_script(const std::string& text, std::vector<ScriptAction>& actions, std::string& error);

// The code points of UTF-8 text appended to `out`; false at the first broken sequence, with
// the ones before it appended.
bool decode_utf8(const std::string& s, std::vector<char32_t>& out);

// A key by its script name; none for a name the script does not know.
std::optional<KeyEvent> script_key(const std::string& name);

}  // namespace pc
