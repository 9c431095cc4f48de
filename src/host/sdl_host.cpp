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
#include "script.h"

namespace pc {

namespace {

constexpr int AUDIO_BUFFER_FRAMES = 256;  // 25.6 ms of frames a callback
static_assert(sizeof(AudioFrame) == 2);

// SDL's audio thread: only the FIFO, under its own lock, ever runs here.
void SDLCALL audio_callback(void* user, Uint8* stream, int len) {
  auto* fifo = static_cast<AudioFifo*>(user);
  AudioFrame frames[AUDIO_BUFFER_FRAMES];
  while (len >= 2) {
    const int n = std::min(len / 2, AUDIO_BUFFER_FRAMES);
    fifo->drain(frames, static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      *stream++ = frames[i].left;
      *stream++ = frames[i].right;
    }
    len -= n * 2;
  }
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

SdlHost::SdlHost() = default;

SdlHost::~SdlHost() {
  close_display();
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

void SdlHost::attach(Machine& machine) {
  CapturingHost::attach(machine);
  fifo_ = machine.audio;
  if (!fifo_ || audio_device_) return;
  std::string why;
  {
    const QuietStderr quiet;
    if (!audio_init_) audio_init_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (audio_init_) {
      SDL_AudioSpec want{};
      want.freq = static_cast<int>(AudioOut::RATE_HZ);
      want.format = AUDIO_U8;
      want.channels = 2;
      want.samples = AUDIO_BUFFER_FRAMES;
      want.callback = audio_callback;
      want.userdata = fifo_;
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
  SDL_PauseAudioDevice(audio_device_, 0);
}

void SdlHost::detach(Machine& machine) {
  // The callback must be done with the FIFO before the machine takes it down.
  if (audio_device_) {
    SDL_CloseAudioDevice(audio_device_);
    audio_device_ = 0;
  }
  fifo_ = nullptr;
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
  SDL_Rect usable{0, 0, DEFAULT_W, DEFAULT_H};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, DEFAULT_W, DEFAULT_H};
  int w = DEFAULT_W, h = DEFAULT_H;
  initial_size(usable.w, usable.h, w, h);
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // nearest neighbour
  window_ = SDL_CreateWindow(TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                             SDL_WINDOW_RESIZABLE);
  if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_)
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 VideoSource::WIDTH, VideoSource::HEIGHT);
  if (!texture_) {
    reason = std::string("no window: ") + SDL_GetError();
    close_display();
    return false;
  }
  SDL_ShowCursor(SDL_DISABLE);
  SDL_StartTextInput();
  dirty_ = true;
  shown_generation_ = ~uint64_t{0};
  return true;
}

void SdlHost::close_display() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) {
    SDL_StopTextInput();
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
}

void SdlHost::window_size(int& w, int& h) const {
  w = h = 0;
  if (window_) SDL_GetWindowSize(window_, &w, &h);
}

void SdlHost::pump(Machine& machine) {
  const Nanos t = now();
  if (!audio_device_ && machine.audio) machine.audio->drain_until(t);
  if (!window_) return;
  if (t - last_events_ >= EVENT_INTERVAL_NS || close_pending_) {
    last_events_ = t;
    events(machine);
  }
  if (window_) present(machine, false);
}

void SdlHost::closed(Machine& machine) {
  if (machine.input)
    machine.input->window_closed();
  else
    close_pending_ = true;
}

void SdlHost::events(Machine& machine) {
  if (close_pending_ && machine.input) {
    close_pending_ = false;
    machine.input->window_closed();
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
        } else if ((k.ctrl || k.alt) && sym >= SDLK_a && sym <= SDLK_z) {
          // Text input brings no character with Ctrl or Alt held: the letter goes as a key.
          k.ch = static_cast<char32_t>(sym);
          in->key(k);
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
  last_present_ = t;
  shown_generation_ = g;
  dirty_ = false;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
    rgb_.resize(std::size_t{VideoSource::WIDTH} * VideoSource::HEIGHT);
    machine.video->compose(rgb_.data());
    for (int y = 0; y < VideoSource::HEIGHT; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) +
                                              static_cast<std::ptrdiff_t>(y) * pitch);
      for (int x = 0; x < VideoSource::WIDTH; ++x)
        row[x] =
            0xFF000000u |
            rgb_[static_cast<std::size_t>(y) * VideoSource::WIDTH + static_cast<std::size_t>(x)];
    }
    SDL_UnlockTexture(texture_);
  }
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  SDL_Rect view{};
  fit_4_3(w, h, view.x, view.y, view.w, view.h);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &view);
  SDL_RenderPresent(renderer_);
  ++presented_;
}

}  // namespace pc
