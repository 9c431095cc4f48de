// The X11 connection under the SDL window, when SDL shows it through X11. The host waits on the
// connection itself: SDL's own wait wakes itself by sending its window an X event from a second
// connection, and one sent just before the window is destroyed reaches the X server after it
// (BadWindow, X_SendEvent), which Xlib's default handler turns into the end of the program. X
// errors are therefore logged, the first one only, and never end the program.
#pragma once

struct SDL_Window;

namespace pc {

class X11Link {
 public:
  // Installs the error handler, once for the process, when SDL's video driver is X11.
  static void guard_errors();
  // Takes the window's connection when it is an X11 window; false otherwise.
  bool open(SDL_Window* window);
  void close();
  bool active() const { return display_ != nullptr; }
  // Waits up to `ms` for something from the X server; true when something came, or was already
  // read and waits for SDL to take it.
  bool wait(int ms) const;
  // X errors the handler took since the process started.
  static unsigned errors_seen();

 private:
  void* display_ = nullptr;
  int fd_ = -1;
};

}  // namespace pc
