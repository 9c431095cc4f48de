// The desktop drum machine's figures beside the page's (bench/web_figures.sh): the time from the
// process's start to the intro on the screen, and the CPU the process takes at the idle main
// screen and while a pattern plays (looped), on the SDL host with the drivers the environment
// names. The keys and clicks a person would give come from here, at fixed moments after the intro
// is shown.
//
//   [GROVIK_FIGURES_STARTED=WALL] desktop_figures [SECONDS]
// prints `intro_ms N`, `intro_hash H` (the page's hash of the intro's picture),
// `idle_cpu_percent P` and `pattern_cpu_percent P`, one to a line. WALL, the wall clock in
// seconds just before the process was started (the shell's EPOCHREALTIME), is where intro_ms
// counts from; without it, from the kernel's record of the process's start (whole 10 ms ticks).
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "graphics_console.h"
#include "grvmain.h"
#include "sdl_host.h"
#include "standard_pc.h"

namespace {

// Seconds since the machine booted, as the kernel counts a process's start.
double boot_seconds() {
  timespec t{};
  clock_gettime(CLOCK_BOOTTIME, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Seconds of the wall clock, as the shell's EPOCHREALTIME counts them.
double wall_seconds() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// When this process started, in the same count (to a tick of the kernel's clock).
double started_seconds() {
  char line[1024] = {};
  if (FILE* f = std::fopen("/proc/self/stat", "r")) {
    if (!std::fgets(line, sizeof line, f)) line[0] = '\0';
    std::fclose(f);
  }
  const std::string stat(line);
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return boot_seconds();
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && rest >> field; ++i) {
    if (i == 22) return std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return boot_seconds();
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The page's hash of a picture: FNV-1a over its RGBA bytes.
uint32_t rgba_hash(const std::vector<uint32_t>& rgb) {
  uint32_t h = 0x811c9dc5u;
  for (const uint32_t p : rgb)
    for (const uint8_t b : {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                            static_cast<uint8_t>(p), uint8_t{0xFF}})
      h = (h ^ b) * 0x01000193u;
  return h;
}

class FiguresHost : public pc::SdlHost {
 public:
  // `started_wall`: when whoever started the process was about to (wall-clock seconds), 0 for
  // the kernel's record of the process's start, which counts only whole ticks of its clock (10 ms).
  FiguresHost(double seconds, double started_wall)
      : seconds_(seconds), started_wall_(started_wall) {}

  // The program waits for a key on the intro screen: the intro is drawn.
  void idle(pc::Nanos ns) override {
    if (display_open()) drawn_ = true;
    SdlHost::idle(ns);
  }
  void wait(pc::Machine& machine) override {
    if (display_open()) drawn_ = true;
    SdlHost::wait(machine);
  }

  void pump(pc::Machine& machine) override {
    const uint64_t before = pictures_presented();
    SdlHost::pump(machine);
    const pc::Nanos t = now();
    if (intro_at_ == 0) {
      if (drawn_ && pictures_presented() > before && machine.video) {
        intro_at_ = t;
        intro_ms_ = started_wall_ > 0 ? (wall_seconds() - started_wall_) * 1000
                                      : (boot_seconds() - started_seconds()) * 1000;
        std::vector<uint32_t> rgb(std::size_t{pc::VideoSource::WIDTH} * pc::VideoSource::HEIGHT);
        machine.video->compose(rgb.data());
        intro_hash_ = rgba_hash(rgb);
      }
      return;
    }
    if (!machine.input) return;
    const pc::Nanos since = t - intro_at_;
    const auto measured = [&] { return t - wall0_ > static_cast<pc::Nanos>(seconds_ * 1e9); };
    // Enter; the CPU at the idle main screen; the Loop button, a pattern; the CPU again.
    if (step_ == 0 && since > 500 * pc::NS_PER_MS) {
      pc::KeyEvent enter;
      enter.key = pc::HostKey::Enter;
      machine.input->key(enter);
      ++step_;
    } else if ((step_ == 1 && since > 2500 * pc::NS_PER_MS) ||
               (step_ == 6 && t - pressed_at_ > 2000 * pc::NS_PER_MS)) {
      start_measure(t);
    } else if (step_ == 2 && measured()) {
      idle_percent_ = end_measure(t);
      click(machine, 176, 214);  // Loop
    } else if (step_ == 4 && t - pressed_at_ > 200 * pc::NS_PER_MS) {
      click(machine, 248, 46);  // the sixth pattern, R&B 2
    } else if (step_ == 7 && measured()) {
      percent_ = end_measure(t);
      machine.input->window_closed();
      ++step_;
    } else if ((step_ == 3 || step_ == 5) && t - pressed_at_ > 50 * pc::NS_PER_MS) {
      machine.input->mouse_button(pc::MouseButton::Left, false);
      ++step_;
    }
  }

  void report() const {
    std::printf("intro_ms %.0f\nintro_hash %u\nidle_cpu_percent %.2f\npattern_cpu_percent %.2f\n",
                intro_ms_, intro_hash_, idle_percent_, percent_);
  }

 private:
  void start_measure(pc::Nanos t) {
    cpu0_ = cpu_seconds();
    wall0_ = t;
    ++step_;
  }
  double end_measure(pc::Nanos t) const {
    return 100 * (cpu_seconds() - cpu0_) / (static_cast<double>(t - wall0_) / 1e9);
  }

  void click(pc::Machine& machine, int x, int y) {
    machine.input->mouse_motion(x, y);
    machine.input->mouse_button(pc::MouseButton::Left, true);
    pressed_at_ = now();
    ++step_;
  }

  double seconds_;
  double started_wall_;
  bool drawn_ = false;
  pc::Nanos intro_at_ = 0;
  double intro_ms_ = 0;
  uint32_t intro_hash_ = 0;
  int step_ = 0;
  pc::Nanos pressed_at_ = 0;
  double cpu0_ = 0;
  pc::Nanos wall0_ = 0;
  double idle_percent_ = -1;
  double percent_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20;
  // GROVIK_FIGURES_STARTED: the wall clock (seconds) just before this process was started.
  const char* started = std::getenv("GROVIK_FIGURES_STARTED");
  FiguresHost host(seconds > 0 ? seconds : 20, started ? std::atof(started) : 0);
  // GROVIK_CAPTURE records what was played, to hear that the pattern did.
  if (const char* wav = std::getenv("GROVIK_CAPTURE"); wav && *wav) {
    auto capture = std::make_unique<pc::WavCapture>();
    std::string error;
    if (!capture->open(wav, error)) {
      std::fprintf(stderr, "desktop_figures: %s\n", error.c_str());
      return 2;
    }
    host.set_capture(std::move(capture));
  }
  int status = 0;
  {
    pc::Pc pc(&host);
    pc::Console console;
    console.install(pc.machine);
    status = grovik_main();
  }
  host.report();
  return status;
}
