// grvtool screens DIR | --window: the intro screen (mono and stereo hints), the main screen with
// the default program, the main screen with a question open and the farewell screen, drawn by
// the screen module itself. DIR gets them as PNG pictures, taken by the scripted host; --window
// shows them one after another in the SDL window, any key or click for the next.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bios_keyboard.h"
#include "conio.h"
#include "getkey.h"
#include "graphics_console.h"
#include "grvkern.h"
#include "grvtool.h"
#include "grvvideo.h"
#include "mouse.h"
#include "script.h"
#include "scripted_host.h"
#include "sdl_host_factory.h"
#include "standard_pc.h"

namespace {

constexpr const char* SHOTS[] = {"intro-mono.png", "intro-stereo.png", "main.png", "question.png",
                                 "bye.png"};
constexpr const char* QUESTION = "Quit without saving program?";

// Any button pressed since the last look; quick clicks count too.
bool pressed() {
  int n = 0;
  for (int b = 0; b < 3; ++b) {
    int x = 0, y = 0, state = 0, count = 0;
    mouse_pressed(b, &x, &y, &state, &count);
    n += count;
  }
  return n > 0 || mouse_button() != 0;
}

// Until a key or a click; a key without a character is read whole.
void wait_next() {
  pressed();  // forget clicks that came before this screen
  for (;;) {
    if (kbhit()) {
      getkey();
      return;
    }
    if (pressed()) {
      while (mouse_button()) {
      }
      return;
    }
  }
}

// The screens in the order the program shows them. 0 when graphics could not start.
int show(bool pointer) {
  if (!kernel_up()) return 0;
  if (!vid_init()) return 0;
  mouse_init();
  mouse_pointer(MP_DRUM_STICK);
  stereo_available = 1;  // as with a stereo card
  vid_intro_screen();    // after M: "S to engage"
  wait_next();
  vid_stereo_display(1);  // after S: "M for mono"
  wait_next();
  dsq_load_canned(DEFAULT_GRV);
  if (!vid_main_screen()) {
    vid_close();
    std::printf("Memory Allocation Error");
    return 0;
  }
  if (pointer) mouse_show();
  wait_next();
  vid_yesto(QUESTION);
  while (mouse_button()) {
  }
  if (pointer) mouse_hide();
  vid_bye_screen();
  wait_next();
  gscroll_free();
  vid_close();
  return 1;
}

// The script that takes each picture while the screen waits, then moves on.
std::vector<pc::ScriptAction> shots_script(const std::filesystem::path& dir) {
  std::vector<pc::ScriptAction> actions;
  pc::Nanos t = 0;
  for (const char* name : SHOTS) {
    t += 100 * pc::NS_PER_MS;  // the screen settles
    pc::ScriptAction shot;
    shot.kind = pc::ScriptAction::Kind::Shot;
    shot.at = t;
    shot.file = (dir / name).string();
    actions.push_back(shot);
    t += pc::SCRIPT_STEP_NS;
    pc::ScriptAction next;
    next.kind = pc::ScriptAction::Kind::Key;
    next.at = t;
    next.key = *pc::script_key(std::strcmp(name, "question.png") == 0 ? "N" : "Enter");
    actions.push_back(next);
    t += pc::SCRIPT_STEP_NS;
  }
  pc::ScriptAction close;
  close.kind = pc::ScriptAction::Kind::Close;
  close.at = t + 100 * pc::NS_PER_MS;
  actions.push_back(close);
  return actions;
}

}  // namespace

int cmd_screens(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage_error("screens");
  if (const int status = choose_kit_from_environment()) return status;
  pc::PcOptions options;
  options.install_card = false;
  if (args[0] == "--window") {
    std::string error;
    std::unique_ptr<pc::CapturingHost> host = pc::make_sdl_host(error);
    if (!host) return fail(error);
    pc::Pc pc(host.get(), options);
    pc::Console console;
    console.install(pc.machine);
    return show(true) ? EXIT_OK : EXIT_FAIL;
  }
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::absolute(args[0], ec);
  if (!ec) std::filesystem::create_directories(dir, ec);
  if (ec) return fail("cannot make " + args[0] + ": " + ec.message());
  pc::ScriptedHost host(shots_script(dir));
  int ok = 0;
  {
    pc::Pc pc(&host, options);
    pc::Console console;
    console.install(pc.machine);
    ok = show(false);
  }
  if (!ok) return EXIT_FAIL;
  if (host.failed_shots() > 0)
    return fail(std::to_string(host.failed_shots()) + " pictures could not be written to " +
                dir.string());
  for (const char* name : SHOTS) std::printf("%s\n", (dir / name).string().c_str());
  return EXIT_OK;
}
