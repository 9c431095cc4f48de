/*
 * Provokes two X errors on the SDL host's own connection and reports through stderr and the exit
 * status whether the process survived them.
 */
#include "x_errors.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sdl_host.h"
#include "sdl_x11.h"

namespace screen_test {

void x_errors_then_exit() {
  pc::SdlHost host;
  std::string reason;
  if (!host.open_display(reason)) std::exit(3);
  SDL_Window* window = nullptr;
  // Window ids are probed from 1 until SDL knows one.
  for (Uint32 id = 1; id < 100 && !window; ++id) window = SDL_GetWindowFromID(id);
  SDL_SysWMinfo info;
  // SDL needs the caller's version filled in before the query.
  SDL_VERSION(&info.version);
  if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    std::exit(4);
  Display* display = info.info.x11.display;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.format = 32;
  for (Window gone : {Window{0x7FFFFFF0}, Window{0x7FFFFFF1}}) {
    XSendEvent(display, gone, False, NoEventMask, &event);
    // Waits until the server has answered, so the error arrives here.
    XSync(display, False);
  }
  host.close_display();
  std::fprintf(stderr, "went on after %u X errors\n", pc::X11Link::errors_seen());
  std::exit(0);
}

}  // namespace screen_test
