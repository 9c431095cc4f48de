#include "sdl_host.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "audio_fifo.h"
#include "picture_scale.h"
#include "script.h"
#include "sdl_x11.h"

namespace pc {

namespace {

constexpr int AUDIO_BUFFER_FRAMES = 256;  // 25.6 ms of frames a callback
static_assert(sizeof(AudioFrame) == 2);

// SDL's audio thread: only the FIFO, under its own lock, and the host's wake-up ever run here.
void SDLCALL audio_callback(void* user, Uint8* stream, int len) {
  auto* link = static_cast<SdlHost::AudioLink*>(user);
  // Frames waiting: the card is sending, and may move bytes again once these are taken.
  const bool flowing = link->fifo->size() > 0;
  AudioFrame frames[AUDIO_BUFFER_FRAMES];
  while (len >= 2) {
    const int n = std::min(len / 2, AUDIO_BUFFER_FRAMES);
    link->fifo->drain(frames, static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      *stream++ = frames[i].left;
      *stream++ = frames[i].right;
    }
    len -= n * 2;
  }
  // A waiting host wakes to let the card fill the room made.
  if (flowing) link->notify();
}

// While it lives, what the libraries under SDL print on standard error (ALSA's and Wayland's
// complaints while SDL tries them) goes nowhere; SDL's own verdict still reaches us by
// SDL_GetError, and the user gets one line of ours.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

// SDL's drivers that draw where nobody sees: taken only when asked for by name.
bool unseen_driver(const char* name) {
  return std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0 ||
         std::strcmp(name, "evdev") == 0;
}

// The video driver: the one the user names in SDL_VIDEODRIVER, else the first that shows a
// real display. SDL would fall back on its off-screen driver and wait for ever at an unseen
// window.
bool init_video(std::string& reason) {
  const QuietStderr quiet;
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (asked && *asked) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    reason = std::string("no display: ") + SDL_GetError();
    return false;
  }
  std::string tried;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* name = SDL_GetVideoDriver(i);
    if (!name || unseen_driver(name)) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, name);
    const bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (ok) return true;
    tried += (tried.empty() ? "" : "; ") + std::string(SDL_GetError());
  }
  reason = "no display: " + (tried.empty() ? std::string("no video driver") : tried);
  return false;
}

bool special_key(SDL_Keycode sym, HostKey& key) {
  switch (sym) {
    // clang-format off
    case SDLK_RETURN:    key = HostKey::Enter; return true;
    case SDLK_KP_ENTER:  key = HostKey::KpEnter; return true;
    case SDLK_ESCAPE:    key = HostKey::Escape; return true;
    case SDLK_BACKSPACE: key = HostKey::Backspace; return true;
    case SDLK_TAB:       key = HostKey::Tab; return true;
    case SDLK_UP:        key = HostKey::Up; return true;
    case SDLK_DOWN:      key = HostKey::Down; return true;
    case SDLK_LEFT:      key = HostKey::Left; return true;
    case SDLK_RIGHT:     key = HostKey::Right; return true;
    case SDLK_INSERT:    key = HostKey::Insert; return true;
    case SDLK_DELETE:    key = HostKey::Delete; return true;
    case SDLK_HOME:      key = HostKey::Home; return true;
    case SDLK_END:       key = HostKey::End; return true;
    case SDLK_PAGEUP:    key = HostKey::PgUp; return true;
    case SDLK_PAGEDOWN:  key = HostKey::PgDn; return true;
    case SDLK_KP_PLUS:   key = HostKey::KpPlus; return true;
    case SDLK_KP_MINUS:  key = HostKey::KpMinus; return true;
    // clang-format on
    default:
      if (sym >= SDLK_F1 && sym <= SDLK_F10) {
        key = static_cast<HostKey>(static_cast<int>(HostKey::F1) + (sym - SDLK_F1));
        return true;
      }
      return false;
  }
}

}  // namespace

void SdlHost::AudioLink::notify() {
  {
    const std::lock_guard<std::mutex> guard(lock);
    wake = true;
  }
  woken.notify_one();
}

SdlHost::SdlHost() = default;

SdlHost::~SdlHost() {
  SdlHost::close_display();
  if (audio_device_) SDL_CloseAudioDevice(audio_device_);
  if (audio_init_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Nanos SdlHost::now() {
  return static_cast<Nanos>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now() - start_)
                                .count());
}

void SdlHost::idle(Nanos ns) {
  std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

void SdlHost::wait(Machine& machine) {
  sleep_until(wake_time(machine, now()));
}

Nanos SdlHost::wake_time(Machine& machine, Nanos t) {
  // The program has drawn what it draws before it waits: its first screen can be shown.
  drawn_ = true;
  // Something happened since the last wait (input handed over, an interrupt served) that the
  // program may not have looked at yet: it looks before the host sleeps.
  const uint64_t served = machine.interrupts_served();
  if (handed_input_ || served != served_seen_) {
    handed_input_ = false;
    served_seen_ = served;
    return t;
  }
  Nanos until = std::min(t + LONGEST_WAIT_NS, machine.next_due());
  // While frames flow the card is topped up: without a device the speakers take frames by the
  // clock; with one, the audio thread wakes a host that waits without the window, but not one
  // waiting on the window's events (that would be an SDL call from the audio thread, which X11
  // may deliver after the window has gone).
  if (fifo_ && fifo_->size() > 0 && (window_ || !audio_device_))
    until = std::min(until, t + SPEAKER_STEP_NS);
  if (speakers_step_ > 0) until = std::min(until, t + speakers_step_);
  // A changed picture held back by the rate of pictures is shown when its time comes.
  if (window_ && machine.video && (dirty_ || machine.video->generation() != shown_generation_))
    until = std::min(until, last_present_ + PRESENT_INTERVAL_NS);
  return std::max(until, t);
}

void SdlHost::sleep_until(Nanos until) {
  const Nanos t = now();
  if (until <= t) return;
  const Nanos ns = until - t;
  if (window_) {
    // Window events end it early.
    const auto ms = static_cast<int>(std::min<Nanos>((ns + NS_PER_MS - 1) / NS_PER_MS, 1000));
    if (x11_.active()) {
      // On X11 the host waits on the connection itself, so that no wake-up of SDL's is ever on
      // its way to a window being destroyed (sdl_x11.h).
      SDL_PumpEvents();
      if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || x11_.wait(ms)) events_waiting_ = true;
      return;
    }
    if (SDL_WaitEventTimeout(nullptr, ms) == 1) events_waiting_ = true;
    return;
  }
  std::unique_lock<std::mutex> guard(link_.lock);
  link_.woken.wait_for(guard, std::chrono::nanoseconds(ns), [this] { return link_.wake; });
  link_.wake = false;
}

void SdlHost::attach(Machine& machine) {
  CapturingHost::attach(machine);
  if (speakers_step_ > 0) return;
  fifo_ = machine.audio;
  // Real speakers wait for no one: a program held up past the lead is given more of it.
  if (fifo_) fifo_->set_lead_growth(MAX_LEAD_MS);
  if (!fifo_ || audio_device_) return;
  std::string why;
  {
    const QuietStderr quiet;
    if (!audio_init_) audio_init_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    link_.fifo = fifo_;
    if (audio_init_) {
      SDL_AudioSpec want{};
      want.freq = static_cast<int>(AudioOut::RATE_HZ);
      want.format = AUDIO_U8;
      want.channels = 2;
      want.samples = AUDIO_BUFFER_FRAMES;
      want.callback = audio_callback;
      want.userdata = &link_;
      SDL_AudioSpec have{};
      // No changes allowed: SDL converts our 10 kHz frames to whatever the device plays.
      audio_device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (!audio_device_) why = SDL_GetError();
  }
  if (!audio_device_) {
    std::fprintf(stderr, "GROVIK: no audio %s(%s); playing in silence\n",
                 audio_init_ ? "device " : "", why.c_str());
    return;
  }
  // The device takes a buffer's frames at once: the lead is kept beyond them.
  fifo_->set_speaker_chunk(AUDIO_BUFFER_FRAMES);
  SDL_PauseAudioDevice(audio_device_, 0);
}

void SdlHost::detach(Machine& machine) {
  // The callback must be done with the FIFO before the machine takes it down.
  if (audio_device_) {
    SDL_CloseAudioDevice(audio_device_);
    audio_device_ = 0;
    if (fifo_) fifo_->set_speaker_chunk(0);
  }
  fifo_ = nullptr;
  link_.fifo = nullptr;
  CapturingHost::detach(machine);
}

void SdlHost::initial_size(int screen_w, int screen_h, int& w, int& h) {
  // 2, 1.5 and 1 times 640 x 480, the first that fits; the smallest when none does.
  static constexpr int SIZES[][2] = {{1280, 960}, {960, 720}, {640, 480}};
  for (const auto& s : SIZES) {
    w = s[0];
    h = s[1];
    if (s[0] <= screen_w && s[1] <= screen_h) return;
  }
}

void SdlHost::fit_4_3(int w, int h, int& view_x, int& view_y, int& view_w, int& view_h) {
  w = std::max(w, 1);
  h = std::max(h, 1);
  if (static_cast<int64_t>(w) * 3 > static_cast<int64_t>(h) * 4) {
    view_h = h;
    view_w = std::max(1, static_cast<int>(static_cast<int64_t>(h) * 4 / 3));
  } else {
    view_w = w;
    view_h = std::max(1, static_cast<int>(static_cast<int64_t>(w) * 3 / 4));
  }
  view_x = (w - view_w) / 2;
  view_y = (h - view_h) / 2;
}

void SdlHost::map_pointer(int wx, int wy, int view_x, int view_y, int view_w, int view_h, int& x,
                          int& y) {
  view_w = std::max(view_w, 1);
  view_h = std::max(view_h, 1);
  const int64_t sx = static_cast<int64_t>(wx - view_x) * VideoSource::WIDTH / view_w;
  const int64_t sy = static_cast<int64_t>(wy - view_y) * VideoSource::HEIGHT / view_h;
  x = static_cast<int>(std::clamp<int64_t>(sx, 0, VideoSource::WIDTH - 1));
  y = static_cast<int>(std::clamp<int64_t>(sy, 0, VideoSource::HEIGHT - 1));
}

bool SdlHost::open_display(std::string& reason) {
  if (window_) return true;
  if (!init_video(reason)) return false;
  X11Link::guard_errors();
  SDL_Rect usable{0, 0, DEFAULT_W, DEFAULT_H};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, DEFAULT_W, DEFAULT_H};
  int w = DEFAULT_W, h = DEFAULT_H;
  initial_size(usable.w, usable.h, w, h);
  // The window's own surface, drawn in software: SDL would otherwise put a GL renderer (and
  // the whole GL stack) behind it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  window_ = SDL_CreateWindow(TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                             SDL_WINDOW_RESIZABLE);
  if (!window_ || !SDL_GetWindowSurface(window_)) {
    reason = std::string("no window: ") + SDL_GetError();
    close_display();
    return false;
  }
  x11_.open(window_);
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
  dirty_ = true;
  shown_generation_ = ~uint64_t{0};
  drawn_ = false;
  opened_at_ = now();
  return true;
}

void SdlHost::close_display() {
  x11_.close();
  if (window_) {
    SDL_StopTextInput();
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  window_ = nullptr;
}

void SdlHost::window_size(int& w, int& h) const {
  w = h = 0;
  if (window_) SDL_GetWindowSize(window_, &w, &h);
}

void SdlHost::pump(Machine& machine) {
  const Nanos t = now();
  if (!audio_device_ && machine.audio && speakers_step_ == 0) machine.audio->drain_until(t);
  if (!window_) return;
  if (t - last_events_ >= EVENT_INTERVAL_NS || close_pending_ || events_waiting_) {
    last_events_ = t;
    events_waiting_ = false;
    events(machine);
  }
  if (window_) present(machine, false);
}

void SdlHost::closed(Machine& machine) {
  if (machine.input) {
    machine.input->window_closed();
    handed_input_ = true;
  } else {
    close_pending_ = true;
  }
}

void SdlHost::events(Machine& machine) {
  if (close_pending_ && machine.input) {
    close_pending_ = false;
    machine.input->window_closed();
    handed_input_ = true;
  }
  InputSink* in = machine.input;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        closed(machine);
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed(machine);
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          dirty_ = true;
        break;
      case SDL_KEYDOWN: {
        if (!in) break;
        const SDL_Keycode sym = e.key.keysym.sym;
        const Uint16 mod = e.key.keysym.mod;
        KeyEvent k;
        k.shift = (mod & KMOD_SHIFT) != 0;
        k.ctrl = (mod & KMOD_CTRL) != 0;
        k.alt = (mod & KMOD_ALT) != 0;
        if (special_key(sym, k.key)) {
          if (sym == SDLK_KP_PLUS) suppress_text_ = '+';
          if (sym == SDLK_KP_MINUS) suppress_text_ = '-';
          in->key(k);
          handed_input_ = true;
        } else if ((k.ctrl || k.alt) && sym >= SDLK_a && sym <= SDLK_z) {
          // Text input brings no character with Ctrl or Alt held: the letter goes as a key.
          k.ch = static_cast<char32_t>(sym);
          in->key(k);
          handed_input_ = true;
        }
        break;
      }
      case SDL_TEXTINPUT: {
        if (!in) break;
        // A broken sequence ends the text.
        std::vector<char32_t> chars;
        decode_utf8(e.text.text, chars);
        for (char32_t c : chars) {
          if (suppress_text_ && c == static_cast<char32_t>(suppress_text_)) {
            suppress_text_ = 0;
            continue;
          }
          KeyEvent k;
          k.ch = c;
          in->key(k);
          handed_input_ = true;
        }
        break;
      }
      case SDL_MOUSEMOTION:
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        if (!in) break;
        const int wx = e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x;
        const int wy = e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y;
        int w = 0, h = 0, vx = 0, vy = 0, vw = 1, vh = 1;
        SDL_GetWindowSize(window_, &w, &h);
        fit_4_3(w, h, vx, vy, vw, vh);
        int x = 0, y = 0;
        map_pointer(wx, wy, vx, vy, vw, vh, x, y);
        in->mouse_motion(x, y);
        handed_input_ = true;
        if (e.type != SDL_MOUSEMOTION) {
          const Uint8 b = e.button.button;
          if (b == SDL_BUTTON_LEFT || b == SDL_BUTTON_RIGHT || b == SDL_BUTTON_MIDDLE) {
            const MouseButton mb = b == SDL_BUTTON_LEFT    ? MouseButton::Left
                                   : b == SDL_BUTTON_RIGHT ? MouseButton::Right
                                                           : MouseButton::Middle;
            in->mouse_button(mb, e.type == SDL_MOUSEBUTTONDOWN);
          }
        }
        break;
      }
      default:
        break;
    }
  }
}

void SdlHost::present(Machine& machine, bool force) {
  if (!window_ || !machine.video) return;
  const Nanos t = now();
  const uint64_t g = machine.video->generation();
  if (!force && !dirty_ && g == shown_generation_) return;
  if (!force && presented_ > 0 && t - last_present_ < PRESENT_INTERVAL_NS) return;
  // The window's first picture waits for the program's first screen, not the blank page
  // before it (for a picture interval at most).
  if (!force && !drawn_ && t - opened_at_ < PRESENT_INTERVAL_NS) return;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  last_present_ = t;
  shown_generation_ = g;
  constexpr int W = VideoSource::WIDTH, H = VideoSource::HEIGHT;
  rgb_.resize(std::size_t{W} * H);
  machine.video->compose(rgb_.data());
  ++presented_;

  SDL_Rect view{};
  fit_4_3(surface->w, surface->h, view.x, view.y, view.w, view.h);
  const SDL_PixelFormat* f = surface->format;
  const bool xrgb = f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 &&
                    f->Bmask == 0xFF && view.w <= surface->w && view.h <= surface->h;
  const bool whole = dirty_ || force || shown_.size() != rgb_.size() || !xrgb;
  dirty_ = false;
  // Only the screen rows that changed are drawn again.
  int from = 0, to = H;
  if (!whole) {
    auto same_row = [&](int r) {
      const auto at = static_cast<std::ptrdiff_t>(r) * W;
      return std::equal(rgb_.begin() + at, rgb_.begin() + at + W, shown_.begin() + at);
    };
    while (from < H && same_row(from)) ++from;
    if (from == H) return;
    while (same_row(to - 1)) --to;
  }
  shown_ = rgb_;

  if (!xrgb) {
    // Another pixel format: SDL converts, scaling by nearest neighbour too.
    SDL_Surface* src =
        SDL_CreateRGBSurfaceWithFormatFrom(rgb_.data(), W, H, 32, W * 4, SDL_PIXELFORMAT_RGB888);
    if (src) {
      SDL_FillRect(surface, nullptr, SDL_MapRGB(f, 0, 0, 0));
      SDL_BlitScaled(src, nullptr, surface, &view);
      SDL_FreeSurface(src);
      SDL_UpdateWindowSurface(window_);
    }
    return;
  }
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  const std::size_t pitch = static_cast<std::size_t>(surface->pitch) / 4;
  auto* pixels = static_cast<uint32_t*>(surface->pixels);
  if (whole) {
    // The bars beside or above and below the 4:3 picture are black.
    for (int y = 0; y < surface->h; ++y) {
      uint32_t* row = pixels + static_cast<std::size_t>(y) * pitch;
      if (y < view.y || y >= view.y + view.h) {
        std::fill(row, row + surface->w, f->Amask);
      } else {
        std::fill(row, row + view.x, f->Amask);
        std::fill(row + view.x + view.w, row + surface->w, f->Amask);
      }
    }
  }
  const int first = first_view_row(from, H, view.h), last = first_view_row(to, H, view.h);
  scale_nearest(rgb_.data(), W, H, pixels + static_cast<std::size_t>(view.y) * pitch + view.x,
                pitch, view.w, view.h, first, last, f->Amask);
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (whole) {
    SDL_UpdateWindowSurface(window_);
  } else {
    const SDL_Rect rows{view.x, view.y + first, view.w, last - first};
    SDL_UpdateWindowSurfaceRects(window_, &rows, 1);
  }
}

}  // namespace pc
