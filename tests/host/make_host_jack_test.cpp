// GROVIK_AUDIO as the host is chosen: JACK when a server answers, the SDL host's own speakers
// with one line when none does, a refusal for a value that names neither.
#include <gtest/gtest.h>

#include <cstdlib>

#include "jack_server.h"
#include "make_host.h"

namespace {

struct Env {
  Env(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~Env() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

struct MakeHostJack : ::testing::Test {
  MakeHostJack() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    unsetenv("GROVIK_SCRIPT");
    unsetenv("GROVIK_CAPTURE");
  }
};

TEST_F(MakeHostJack, ThroughJackWhenAServerAnswersElseTheSpeakersWithOneLine) {
  e2e::JackServer server;
  std::string why;
  if (!server.start(why)) GTEST_SKIP() << "no JACK server can run here: " << why;
  const Env audio("GROVIK_AUDIO", "jack");
  {
    const Env name("JACK_DEFAULT_SERVER", server.name());
    std::string error;
    pc::PlayLink* link = nullptr;
    auto host = pc::make_host(error, link);
    ASSERT_NE(host, nullptr) << error;
    EXPECT_NE(link, nullptr);
  }
  {
    const Env name("JACK_DEFAULT_SERVER", server.name() + "-none");
    std::string error;
    pc::PlayLink* link = nullptr;
    testing::internal::CaptureStderr();
    auto host = pc::make_host(error, link);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(host, nullptr) << error;
    EXPECT_EQ(link, nullptr);
    EXPECT_EQ(said, "GROVIK: no JACK server; playing through the ordinary sound path\n");
    // Asked for by a command, no server is an error.
    host = pc::make_host(error, link, true);
    EXPECT_EQ(host, nullptr);
    EXPECT_EQ(error, "no JACK server");
  }
}

TEST_F(MakeHostJack, RefusesAnAudioSettingItDoesNotKnow) {
  const Env audio("GROVIK_AUDIO", "alsa");
  std::string error;
  pc::PlayLink* link = nullptr;
  EXPECT_EQ(pc::make_host(error, link), nullptr);
  EXPECT_EQ(error, "GROVIK_AUDIO: jack or sdl, not alsa");
}

}  // namespace
