// The scripted host's language. A script is taken whole, in time order and ending with the
// window's close, or refused with the number of a line it has; a taken one is played on a PC
// with its console while a program reads every key and asks the mouse at every moment: the
// pointer stays on the screen, the keyboard's buffer holds, and after the close an Escape waits.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common.h"
#include "conio.h"
#include "dos.h"
#include "graphics_console.h"
#include "script.h"
#include "scripted_host.h"
#include "standard_pc.h"

namespace {

// The mouse as the program asks it: function 3, position and buttons.
void ask_mouse() {
  REGS r{};
  r.x.ax = 3;
  int86(0x33, &r, &r);
  FUZZ_CHECK(r.x.cx < 640 && r.x.dx < 350, "the pointer left the screen");
  FUZZ_CHECK((r.x.bx & ~7) == 0, "buttons the mouse does not have");
}

// Every key waiting, until the window closes (from then on an Escape is always there).
void read_keys(const pc::ScriptedHost& host) {
  for (int n = 0; !host.finished() && kbhit(); ++n) {
    FUZZ_CHECK(n < 64, "more keys waiting than the keyboard holds");
    if (getch() == 0) getch();  // a key without a character: its scan code follows
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const long line_count = std::count(text.begin(), text.end(), '\n') + 1;
  std::vector<pc::ScriptAction> actions;
  std::string error;
  if (!pc::parse_script(text, actions, error)) {
    FUZZ_CHECK(actions.empty(), "a refused script left actions");
    FUZZ_CHECK(error.rfind("line ", 0) == 0, error);
    const long line = std::strtol(error.c_str() + 5, nullptr, 10);
    FUZZ_CHECK(line >= 1 && line <= line_count, error);
    return 0;
  }
  FUZZ_CHECK(!actions.empty() && actions.back().kind == pc::ScriptAction::Kind::Close,
             "a script that does not end with the close");
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const pc::ScriptAction& a = actions[i];
    FUZZ_CHECK(i == 0 || actions[i - 1].at <= a.at, "actions out of time order");
    FUZZ_CHECK(a.line >= 0 && a.line <= line_count, "an action from no line");
    if (a.kind == pc::ScriptAction::Kind::Move)
      FUZZ_CHECK(a.x >= 0 && a.x < 640 && a.y >= 0 && a.y < 350, "a move off the screen");
    if (a.kind == pc::ScriptAction::Kind::Key)
      FUZZ_CHECK(a.key.ch <= 0x10FFFF, "a character beyond Unicode");
  }

  // Shots write files the script names; they are left out of the play.
  std::vector<pc::ScriptAction> play;
  for (const pc::ScriptAction& a : actions)
    if (a.kind != pc::ScriptAction::Kind::Shot) play.push_back(a);
  std::vector<pc::Nanos> moments;
  moments.reserve(play.size());
  for (const pc::ScriptAction& a : play) moments.push_back(a.at);
  moments.erase(std::unique(moments.begin(), moments.end()), moments.end());

  pc::ScriptedHost host(std::move(play));
  pc::PcOptions o;
  o.install_card = false;
  o.environment = std::vector<std::string>{};
  o.start_dir = fuzz::scratch().string();
  pc::Pc machine(&host, o);
  pc::Console console;
  console.install(machine.machine);
  REGS reset{};
  int86(0x33, &reset, &reset);
  for (const pc::Nanos at : moments) {
    if (at > host.now()) host.idle(at - host.now());
    pc_idle();
    ask_mouse();
    read_keys(host);
  }
  FUZZ_CHECK(host.finished(), "actions left after the last moment");
  // Closed: an Escape is always waiting, and no button is held.
  for (int i = 0; i < 3; ++i) {
    FUZZ_CHECK(kbhit() && getch() == 27, "no Escape after the close");
  }
  REGS r{};
  r.x.ax = 3;
  int86(0x33, &r, &r);
  FUZZ_CHECK(r.x.bx == 0, "a button held after the close");
  console.uninstall();
  return 0;
}
