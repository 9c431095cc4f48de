// Apart from the tests: Xlib's names (None, Status ...) clash with GoogleTest's.
#pragma once

namespace screen_test {

// Opens the SDL host's window, sends two requests naming a window that is not there on the
// host's own X connection, closes the window, says on stderr how many X errors the host took,
// and exits with status 0 (3: no window; 4: not an X11 window).
[[noreturn]] void x_errors_then_exit();

}  // namespace screen_test
