#include "make_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "jack_host_factory.h"
#include "scripted_host.h"
#include "sdl_host_factory.h"

namespace pc {

namespace {

const char* setting(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

}  // namespace

std::unique_ptr<Host> make_host(std::string& error) {
  PlayLink* link = nullptr;
  return make_host(error, link);
}

std::unique_ptr<Host> make_host(std::string& error, PlayLink*& link, bool jack) {
  link = nullptr;
  const char* audio = setting("GROVIK_AUDIO");
  if (audio && std::strcmp(audio, "jack") != 0 && std::strcmp(audio, "sdl") != 0) {
    error = std::string("GROVIK_AUDIO: jack or sdl, not ") + audio;
    return nullptr;
  }
  std::unique_ptr<CapturingHost> host;
  if (const char* path = setting("GROVIK_SCRIPT")) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      error = std::string("GROVIK_SCRIPT: cannot read ") + path;
      return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::vector<ScriptAction> actions;
    if (!parse_script(text.str(), actions, error)) {
      error = std::string("GROVIK_SCRIPT ") + path + " " + error;
      return nullptr;
    }
    if (jack) {
      error = "JACK plays in real time: not on the scripted host (GROVIK_SCRIPT)";
      return nullptr;
    }
    host = std::make_unique<ScriptedHost>(std::move(actions));
  } else {
    host = make_sdl_host(error);
    if (!host) return nullptr;
    if (jack || (audio && std::strcmp(audio, "jack") == 0)) {
      std::string why;
      if (auto through_jack = make_jack_host(host, link, why)) {
        host = std::move(through_jack);
      } else if (jack) {
        error = why;
        return nullptr;
      } else {
        std::fprintf(stderr, "GROVIK: %s; playing through the ordinary sound path\n", why.c_str());
      }
    }
  }
  // The capture is made last, so a refused script leaves no file behind.
  if (const char* wav = setting("GROVIK_CAPTURE")) {
    auto capture = std::make_unique<WavCapture>();
    if (!capture->open(wav, error)) {
      error = "GROVIK_CAPTURE: " + error;
      return nullptr;
    }
    host->set_capture(std::move(capture));
  }
  return host;
}

}  // namespace pc
