// The browser's keyboard and pointer in the PC's terms: plain functions, so they are tested
// without a browser. The page hands over each event as the browser reports it.
#pragma once

#include <string>

#include "machine.h"

namespace pc {

// A key as the browser names it (KeyboardEvent key and code) as the key the host hands the PC,
// in the SDL host's terms: a character key carries the character typed, a letter held with Ctrl
// or Alt goes as that letter with its modifier, and the keypad's Enter, + and - are keys of their
// own. False for a key the PC has no use for (a lone Shift, a dead key).
bool browser_key(const std::string& key, const std::string& code, bool shift, bool ctrl, bool alt,
                 KeyEvent& out);

// A point on the canvas as the page shows it, `shown_w` x `shown_h` CSS pixels, to the screen
// pixel under it (0-639, 0-349); a point outside is held to the nearest edge.
void canvas_point(double x, double y, double shown_w, double shown_h, int& sx, int& sy);

}  // namespace pc
