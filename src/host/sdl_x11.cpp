#include "sdl_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <poll.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace pc {

namespace {

// Xlib as SDL loaded it: the module does not link it, so a host that never shows an X11 window
// never loads it.
struct Xlib {
  decltype(&XSetErrorHandler) set_error_handler = nullptr;
  decltype(&XGetErrorText) get_error_text = nullptr;
  decltype(&XEventsQueued) events_queued = nullptr;
  decltype(&XConnectionNumber) connection_number = nullptr;
};

const Xlib& xlib() {
  static const Xlib lib = [] {
    Xlib l;
    void* handle = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return l;
    // POSIX's way from a symbol to a function pointer.
    auto find = [handle](auto& fn, const char* name) {
      void* sym = dlsym(handle, name);
      std::memcpy(&fn, &sym, sizeof fn);
    };
    find(l.set_error_handler, "XSetErrorHandler");
    find(l.get_error_text, "XGetErrorText");
    find(l.events_queued, "XEventsQueued");
    find(l.connection_number, "XConnectionNumber");
    return l;
  }();
  return lib;
}

std::atomic<unsigned> errors{0};

int on_x_error(Display* display, XErrorEvent* event) {
  if (errors.fetch_add(1) == 0) {
    char text[160] = "unknown";
    if (xlib().get_error_text) xlib().get_error_text(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "GROVIK: X error ignored: %s (request %d); later ones are not shown\n",
                 text, static_cast<int>(event->request_code));
  }
  return 0;
}

}  // namespace

void X11Link::guard_errors() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return;
  // SDL's video start installs its own handler, which ends in Xlib's (the end of the program):
  // ours replaces it after every start.
  if (xlib().set_error_handler) xlib().set_error_handler(on_x_error);
}

bool X11Link::open(SDL_Window* window) {
  close();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return false;
  if (info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return false;
  if (!xlib().events_queued || !xlib().connection_number) return false;
  display_ = info.info.x11.display;
  fd_ = xlib().connection_number(info.info.x11.display);
  if (fd_ < 0) close();
  return active();
}

void X11Link::close() {
  display_ = nullptr;
  fd_ = -1;
}

bool X11Link::wait(int ms) const {
  if (!active()) return false;
  if (!xlib().events_queued) return false;
  if (xlib().events_queued(static_cast<Display*>(display_), QueuedAlready) > 0) return true;
  pollfd p{fd_, POLLIN, 0};
  // A signal ends the wait too: the program looks at once.
  return poll(&p, 1, ms) != 0;
}

unsigned X11Link::errors_seen() {
  return errors.load();
}

}  // namespace pc
