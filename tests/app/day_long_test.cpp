// A day of playback: a song of the default program's styles, arranged in the song view and
// played in a loop for 24 hours of the scripted host's clock. What the card played must be the
// offline rendering of that song, pass after pass, with not one frame missing or added for the
// time it played, and the program's memory must stay where it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "grovik_run.h"
#include "watched_run.h"

#ifndef GRVTOOL_EXE
#error "GRVTOOL_EXE names grvtool"
#endif

namespace app_test {
namespace {

constexpr long long DAY_MS = 24LL * 60 * 60 * 1000;
constexpr long long FRAMES_PER_S = 10000;
// Eight bars at tempo 100, each 2.4 s whatever its resolution: a pass is 19.2 s.
const std::vector<int> SONG = {4, 4, 9, 13, 24, 38, 1, 2};
constexpr std::size_t PASS_FRAMES = 8 * 24000;
constexpr std::size_t SLICE_FRAMES = 1500;

std::vector<uint8_t> file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int run_grvtool(const fs::path& dir, const std::string& args) {
  const std::string cmd =
      "cd '" + dir.string() + "' && '" GRVTOOL_EXE "' " + args + " > grvtool.txt 2>&1";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The default program as a drum file with SONG as its song, and its rendering: two passes with
// the loop on, mono. The first pass starts from silence; every later one hears the end of the one
// before it, as the second does.
bool render_song(const fs::path& dir, std::vector<uint8_t>& first, std::vector<uint8_t>& later) {
  if (run_grvtool(dir, "builtin default default.grv") != 0) return false;
  std::vector<uint8_t> grv = file_bytes(dir / "default.grv");
  if (grv.size() < 102 || grv[50] != 0 || grv[51] != 0) return false;  // no song of its own
  grv[50] = static_cast<uint8_t>(SONG.size());
  grv.resize(grv.size() - 8);  // the end's eight bytes follow the song
  for (int p : SONG) grv.insert(grv.end(), {0, static_cast<uint8_t>(p)});
  grv.insert(grv.end(), 8, 0);
  write_file(dir / "song.grv", grv);
  if (run_grvtool(dir, "render song.grv song.wav --loops 2") != 0) return false;
  const std::vector<uint8_t> wav = file_bytes(dir / "song.wav");
  if (wav.size() != 44 + 2 * PASS_FRAMES) return false;
  first.assign(wav.begin() + 44, wav.begin() + 44 + PASS_FRAMES);
  later.assign(wav.begin() + 44 + PASS_FRAMES, wav.end());
  return true;
}

std::string day_script() {
  Script s = on_main_screen();
  s.click(main_button(3));  // Loop on
  s.click(main_button(2));  // the song view, its song empty
  for (int p : SONG) s.click(pattern_button(p));
  s.click(main_button(0));  // the pattern view
  s.click(main_button(2));  // the song view again: the song plays from its first line
  s.line("wait " + std::to_string(DAY_MS));
  s.click(main_button(1), false);  // Play, right: stop
  s.wait(1000);
  return s.str();
}

// The capture read a piece at a time: 1.7 GB do not go into memory.
class CaptureReader {
 public:
  explicit CaptureReader(const fs::path& wav) : in_(wav, std::ios::binary) {
    char head[44];
    ok_ = static_cast<bool>(in_.read(head, sizeof head)) && std::memcmp(head, "RIFF", 4) == 0 &&
          head[22] == 2 && head[34] == 8;
    in_.seekg(0, std::ios::end);
    frames_ = ok_ ? (static_cast<std::size_t>(in_.tellg()) - 44) / 2 : 0;
  }
  bool ok() const { return ok_; }
  std::size_t frames() const { return frames_; }
  // Frames [from, from + n) as left, right pairs; fewer at the end.
  std::vector<uint8_t> read(std::size_t from, std::size_t n) {
    std::vector<uint8_t> b(2 * std::min(n, from < frames_ ? frames_ - from : 0));
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(44 + 2 * from));
    in_.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return b;
  }

 private:
  std::ifstream in_;
  bool ok_ = false;
  std::size_t frames_ = 0;
};

// How many of the `n` frames at `got` (pairs) are the first of `want` (mono bytes) on both
// speakers.
std::size_t matching(const uint8_t* got, std::size_t n, const std::vector<uint8_t>& want) {
  n = std::min(n, want.size());
  for (std::size_t i = 0; i < n; ++i)
    if (got[2 * i] != want[i] || got[2 * i + 1] != want[i]) return i;
  return n;
}

TEST_F(GrovikTest, ADayOfTheLoopedSongIsPlayedFrameForFrameInFlatMemory) {
  const fs::path dir = fresh_dir();
  std::error_code ec;
  const auto room = fs::space(dir, ec).available;
  if (!ec && room < 2'000'000'000ull)
    GTEST_SKIP() << "the day's capture needs 1.7 GB in " << dir << ", which has " << room;
  std::vector<uint8_t> first, later;
  ASSERT_TRUE(render_song(dir, first, later)) << "the reference rendering";

  WatchOptions o;
  o.env["GROVIK_CAPTURE"] = "capture.wav";
  // Under AddressSanitizer freed memory is held back before it is used again, so a program that
  // allocates and frees as it draws would seem to grow: here it is used again at once, and the
  // resident memory is what the program holds.
  const char* asan = std::getenv("ASAN_OPTIONS");
  o.env["ASAN_OPTIONS"] =
      std::string(asan ? asan : "") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
  o.timeout_s = 900;
  const Watched run = run_watched(dir, day_script(), o);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");

  CaptureReader cap(dir / "capture.wav");
  ASSERT_TRUE(cap.ok());
  // The song's first pass starts within the first minute (the intro, the main screen).
  const std::size_t probe = 4000;
  const std::vector<uint8_t> head = cap.read(0, 60 * FRAMES_PER_S);
  std::size_t start = SIZE_MAX;
  for (std::size_t f = 0; f + probe <= head.size() / 2 && start == SIZE_MAX; ++f)
    if (matching(head.data() + 2 * f, probe, first) == probe) start = f;
  ASSERT_NE(start, SIZE_MAX) << "the song's first pass is not in the capture";

  // Pass after pass the rendering, until the stop cuts one short.
  std::size_t played = 0;
  long passes = 0;
  for (;;) {
    const std::vector<uint8_t>& want = passes == 0 ? first : later;
    const std::vector<uint8_t> got = cap.read(start + played, PASS_FRAMES);
    const std::size_t same = matching(got.data(), got.size() / 2, want);
    played += same;
    if (same < PASS_FRAMES) break;
    ++passes;
  }
  EXPECT_EQ(passes, DAY_MS / 19200) << "whole passes before the stop";
  // Not one frame missing or added: the song sounds from the press on Song until the press on
  // Play a day after that click ended (its 50 ms held and 20 ms after), and the slice playing
  // then plays to its end.
  const long long heard_ms = 50 + 20 + DAY_MS;
  const long long slices = (heard_ms * FRAMES_PER_S / 1000 + SLICE_FRAMES - 1) / SLICE_FRAMES;
  EXPECT_EQ(static_cast<long long>(played), slices * static_cast<long long>(SLICE_FRAMES))
      << "frames of the song played";
  // What follows the song is the farewell's, after the stop: nothing of the song.
  EXPECT_GT(cap.frames(), start + played);

  // Memory: where it was a quarter of the way in, at the end.
  const std::vector<long>& rss = run.rss_kib;
  ASSERT_GE(rss.size(), 20u) << "too few samples of the program's memory";
  const long early = *std::max_element(rss.begin() + static_cast<long>(rss.size() / 4),
                                       rss.begin() + static_cast<long>(rss.size() / 2));
  const long late = *std::max_element(rss.begin() + static_cast<long>(rss.size() / 2), rss.end());
  EXPECT_LE(late, early + 2048) << "resident memory grew from " << early << " KiB to " << late
                                << " KiB";
  std::printf("resident memory: %ld KiB a quarter of the way in, %ld KiB at most later\n", early,
              late);
}

}  // namespace
}  // namespace app_test
