// grvtool play IN [--pattern N|NAME] [--loops N] [--stereo] [--config FILE] [--jack]
//
// The choices of render, played through the whole sound path: a standard PC on the host the
// environment names, the kernel set up with the card BLASTER describes, every block after the
// first handed over from the card's interrupt, the kernel closed at the end. With --jack the
// speakers are a JACK client's ports, and the player's stream its notes and MIDI clock.
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>

#include "conio.h"
#include "graphics_console.h"
#include "grvkern.h"
#include "grvtool.h"
#include "make_host.h"
#include "player_link.h"
#include "render.h"
#include "sblast.h"
#include "scripted_host.h"
#include "standard_pc.h"

namespace {

constexpr int KEY_ESCAPE = 27;
constexpr uint16_t BIOS_ESCAPE = 0x011B;  // scan code 1, character 27
// After the kernel is closed the speakers still have the FIFO's lead to play.
constexpr int PLAY_OUT_LIMIT_MS = 2000;
// With --jack, how long the start waits for a connection to grovik:midi_out.
constexpr int JACK_LISTENER_WAIT_MS = 1000;

// The passes of a run, counted from the player's stream: the loop flag goes off as the last
// one begins, so the run ends with it.
class PassCount final : public DSQ_LISTENER {
 public:
  explicit PassCount(int loops) : loops_(loops) {}
  void dsq_event(const DSQ_EVENT& e) override {
    if (e.kind == DSQ_EV_PASS) {
      passes_ = e.pass + 1;
      if (passes_ >= loops_) {
        loop = 0;
      }
    }
  }
  int passes() const { return passes_; }

 private:
  int loops_;
  int passes_ = 0;
};

volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t signals = 0;
termios saved_tty{};
volatile std::sig_atomic_t tty_raw = 0;

// The first signal stops the run in order; a second one ends the process as usual, with the
// terminal given back as it was.
void on_interrupt(int sig) {
  if (signals != 0) {
    if (tty_raw) {
      tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  signals = 1;
  interrupted = 1;
}

// A terminal on standard input: Escape typed there reaches the PC's keyboard, since without a
// window the host has no keys of its own (escape sequences of other keys are dropped). Ctrl-C
// and a termination signal count as Escape, so the kernel is closed and the capture finished.
class Terminal {
 public:
  explicit Terminal(bool use) {
    old_int_ = std::signal(SIGINT, on_interrupt);
    old_term_ = std::signal(SIGTERM, on_interrupt);
    if (!use || !isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_tty) != 0) {
      return;
    }
    termios raw = saved_tty;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tty_raw = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0 ? 1 : 0;
  }
  ~Terminal() {
    if (tty_raw) {
      tty_raw = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
    }
    std::signal(SIGINT, old_int_);
    std::signal(SIGTERM, old_term_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Whether Escape was typed or Ctrl-C pressed since the last look.
  bool escape() {
    if (interrupted) {
      interrupted = 0;
      return true;
    }
    if (!tty_raw) {
      return false;
    }
    char buf[16];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    return n == 1 && buf[0] == KEY_ESCAPE;
  }

 private:
  void (*old_int_)(int) = SIG_DFL;
  void (*old_term_)(int) = SIG_DFL;
};

// Plays the loaded program to its end or to an Escape; true when Escape stopped it.
bool play_run(const RENDER_REQUEST& req, DSQ_LISTENER& listener, pc::Console& console,
              Terminal& terminal) {
  if (req.stereo) {
    cfg.stereo = 1;
  }
  loop = req.loops > 1 ? 1 : 0;
  if (req.pattern >= 0) {
    forced_pattern = static_cast<int16_t>(req.pattern);
  }
  dsq_listen(&listener);
  dsq_command(req.pattern >= 0 ? DSQ_FORCED_PATTERN : DSQ_ACTIVE, 0);

  bool escaped = false;
  while (dsq_state != DSQ_INACTIVE || sb_digital_active()) {
    if (escaped) {
      // Only the card's blocks are left to play. Keys no longer matter, and a host whose window
      // has closed always has one waiting: reading them would let no time pass.
      delay(1);
      continue;
    }
    if (terminal.escape()) {
      console.keyboard.push(BIOS_ESCAPE);
    }
    if (!kbhit()) {
      continue;
    }
    const int c = getch();
    if (c == 0) {
      getch();  // the scan code of a key without a character
    } else if (c == KEY_ESCAPE) {
      // The card plays out the blocks it holds.
      escaped = true;
      dsq_command(DSQ_INACTIVE, 0);
    }
  }
  dsq_listen(nullptr);
  return escaped;
}

}  // namespace

namespace {

int play_on(const std::unique_ptr<pc::Host>& host, PROGRAM_CHOICES& choices, pc::PlayLink* link);

}  // namespace

int cmd_play(const std::vector<std::string>& given) {
  std::vector<std::string> args;
  bool jack = false;
  for (const std::string& a : given) {
    if (a == "--jack") {
      jack = true;
    } else {
      args.push_back(a);
    }
  }
  if (const int status = choose_kit(args, "play")) {
    return status;
  }
  PROGRAM_CHOICES choices;
  if (const int status = parse_program_choices(args, "play", 1, choices)) {
    return status;
  }
  std::string error;
  pc::PlayLink* link = nullptr;
  std::unique_ptr<pc::Host> host = pc::make_host(error, link, jack);
  if (!host) {
    return fail(error);
  }
  const int status = play_on(host, choices, link);
  // The capture is closed with the PC; one that could not be written is a failed run.
  return status == EXIT_OK && pc::capture_failed(*host) ? EXIT_FAIL : status;
}

namespace {

int play_on(const std::unique_ptr<pc::Host>& host, PROGRAM_CHOICES& choices, pc::PlayLink* link) {
  const std::string& in = choices.files[0];
  const RENDER_REQUEST& req = choices.req;
  const bool scripted = dynamic_cast<pc::ScriptedHost*>(host.get()) != nullptr;

  // The kernel reads and writes its settings in the PC's current directory: a scratch one, so
  // that the settings of render (the defaults, or --config) are the ones played.
  Scratch scratch;
  if (!scratch.ok()) {
    return fail("cannot make a scratch directory");
  }
  pc::PcOptions options;
  options.start_dir = scratch.host("").string();
  pc::Pc pc(host.get(), options);
  pc::Console console;
  console.install(pc.machine);
  Terminal terminal(!scripted);

  if (!dsq_setup()) {
    std::printf("Sound Blaster Error: %s\n", dsq_errmsg());
    return EXIT_FAIL;
  }
  dsq_default_cfg();
  int status = EXIT_OK;
  if (!load_program(in) || !apply_pattern_choice(choices) ||
      (!choices.config.empty() && !read_config_file(choices.config)) || !check_playable(in, req)) {
    status = EXIT_FAIL;
  } else {
    if ((req.stereo || cfg.stereo) && !stereo_available) {
      std::fprintf(stderr, "grvtool: the card has no stereo; playing in mono\n");
    }
    PassCount passes(req.loops);
    std::unique_ptr<PLAYER_LINK> player_link;
    if (link) {
      player_link = std::make_unique<PLAYER_LINK>(*link, &passes);
      // A program that takes the notes gets a moment to connect before the first one.
      for (int ms = 0; ms < JACK_LISTENER_WAIT_MS && !link->listened(); ++ms) {
        delay(1);
      }
    }
    const pc::Nanos start = pc.machine.now();
    const bool escaped = play_run(
        req,
        player_link ? static_cast<DSQ_LISTENER&>(*player_link) : static_cast<DSQ_LISTENER&>(passes),
        console, terminal);
    const double seconds = static_cast<double>(pc.machine.now() - start) / 1e9;
    dsq_close();
    if (passes.passes() == 0) {
      return fail(in + ": the song is empty");
    }
    for (int ms = 0; pc.fifo.size() > 0 && ms < PLAY_OUT_LIMIT_MS; ++ms) {
      pc.machine.idle(pc::NS_PER_MS);
    }
    const auto gaps = static_cast<unsigned long long>(pc.fifo.gaps());
    std::printf("%s: %s after %.2f seconds, %llu audio gap%s\n", in.c_str(),
                escaped ? "stopped by Escape" : "played to the end", seconds, gaps,
                gaps == 1 ? "" : "s");
    std::fflush(stdout);
    return status;
  }
  dsq_close();
  return status;
}

}  // namespace
