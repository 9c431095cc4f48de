/*
 * Builds the host that the environment asks for, and fails with null and a reason in `error`. A
 * script is read and parsed before its host is made; otherwise the SDL host comes first and JACK
 * may then wrap it. The capture is attached to whichever host is outermost. Only JACK asked for by
 * the environment alone falls back instead of failing.
 */
#include "make_host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jack_host_factory.h"
#include "scripted_host.h"
#include "sdl_host_factory.h"

namespace pc {

namespace {

// A variable set to nothing counts as unset, so `GROVIK_AUDIO=` gives the default sound path.
const char* setting(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// A script is a text a person writes; one larger than this is no script.
constexpr off_t MAX_SCRIPT_BYTES = off_t{16} << 20;

// The script's text: an ordinary file, read whole, never waited for (a pipe, a device) and
// never read without end (/dev/zero).
bool read_script(const char* path, std::string& text, std::string& error) {
  // Without O_NONBLOCK, opening a pipe that has no writer would hang here, before the type check
  // below could refuse it.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot read ") + path + ": " + std::strerror(errno);
    return false;
  }
  // The type and size come from the open descriptor, not the path, so they describe the very file
  // that is read even if the name is replaced meanwhile.
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) {
    error = std::string("cannot read ") + path + ": " + std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    ok = false;
    error = std::string(path) + " is a directory, not a script";
  } else if (!S_ISREG(st.st_mode)) {
    ok = false;
    error = std::string(path) + " is not an ordinary file";
  } else if (st.st_size > MAX_SCRIPT_BYTES) {
    ok = false;
    error = std::string(path) + " is larger than a script can be (16 MiB)";
  }
  text.clear();
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal can interrupt a read before any byte arrives; that is no failure, so the read is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      error = std::string("cannot read ") + path + ": " + std::strerror(errno);
    } else if (n == 0) {
      break;
    } else if (text.size() + static_cast<std::size_t>(n) >
               static_cast<std::size_t>(MAX_SCRIPT_BYTES)) {
      ok = false;  // it grew while it was read
      error = std::string(path) + " is larger than a script can be (16 MiB)";
    } else {
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

std::unique_ptr<Host> make_host(std::string& error) {
  PlayLink* link = nullptr;
  return make_host(error, link);
}

std::unique_ptr<Host> make_host(std::string& error, PlayLink*& link, bool jack) {
  // Stays null for the scripted host and the plain SDL host; only a JACK host fills it in.
  link = nullptr;
  const char* audio = setting("GROVIK_AUDIO");
  if (audio && std::strcmp(audio, "jack") != 0 && std::strcmp(audio, "sdl") != 0) {
    error = std::string("GROVIK_AUDIO: jack or sdl, not ") + audio;
    return nullptr;
  }
  std::unique_ptr<CapturingHost> host;
  if (const char* path = setting("GROVIK_SCRIPT")) {
    std::string text;
    if (!read_script(path, text, error)) {
      error = "GROVIK_SCRIPT: " + error;
      return nullptr;
    }
    std::vector<ScriptAction> actions;
    if (!parse_script(text, actions, error)) {
      error = std::string("GROVIK_SCRIPT ") + path + " " + error;
      return nullptr;
    }
    // Only the caller's `jack` is refused here. With GROVIK_AUDIO=jack a script still runs, on the
    // scripted host.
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
        // On success the JACK host already owns the old one and `host` is null, so this assignment
        // destroys nothing. On failure `host` is untouched, which is what lets the fallback below
        // keep using it.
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

bool capture_failed(const Host& host) {
  const auto* capturing = dynamic_cast<const CapturingHost*>(&host);
  // False for a host that cannot capture and for one with no capture set, so callers need not
  // check first.
  return capturing && capturing->capture() && capturing->capture()->failed();
}

}  // namespace pc
