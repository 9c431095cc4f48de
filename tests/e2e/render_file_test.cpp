// grvtool render's file: written as the buffers come, under the target's name only when whole;
// a render longer than a WAV file can hold is refused before anything is written.
#include <gtest/gtest.h>

#include "e2e_run.h"

namespace e2e {
namespace {

// Files in the run's directory other than the inputs: what a render left behind.
std::vector<std::string> left_behind(const fs::path& dir, const std::vector<std::string>& inputs) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != "stdout.txt" && name != "stderr.txt" &&
        std::find(inputs.begin(), inputs.end(), name) == inputs.end()) {
      out.push_back(name);
    }
  }
  return out;
}

// The longest song: 175 lines of a 16-slice pattern at tempo 50, 8,400,000 frames a pass.
std::vector<uint8_t> longest_song() {
  std::vector<SongLine> song(175, SongLine{0, 1});
  return make_grv("Long", 50, {{"REST", 4, {}}, {"Slow", 4, {{0, 35, 127}, {8, 38, 100}}}}, song);
}

TEST(RenderFile, TooLongForAWavFileIsRefusedBeforeAnythingIsWritten) {
  RunDir dir;
  write_file(dir / "long.grv", longest_song());
  struct Case {
    std::vector<std::string> options;
    const char* length;
  };
  // clang-format off
  const Case cases[] = {
    {{"--stereo", "--loops", "300"}, "2520000000 frames, 70:00:00.00 of sound, 5040000000 bytes"},
    {{"--loops", "1000"},            "8400000000 frames, 233:20:00.00 of sound, 8400000000 bytes"},
    // A studio render at 192 kHz: 8,400,000 frames a pass become 161,280,000.
    {{"--rate", "192000", "--format", "f32", "--stereo", "--loops", "4"},
     "645120000 frames, 0:56:00.00 of sound, 5160960000 bytes"},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::vector<std::string> args{"render", "long.grv", "out.wav"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome o = grvtool(dir.path(), args);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.errors.find("out.wav: the render would be " + std::string(c.length)),
              std::string::npos)
        << o.errors;
    EXPECT_NE(o.errors.find("a WAV file holds at most 4 GiB"), std::string::npos);
    EXPECT_TRUE(left_behind(dir.path(), {"long.grv"}).empty());
  }
  // Within the limit it is written whole.
  const Outcome o = grvtool(dir.path(), {"render", "long.grv", "out.wav", "--loops", "2"});
  EXPECT_EQ(o.status, 0) << o.errors;
  Wav w;
  ASSERT_TRUE(read_wav(dir / "out.wav", w));
  EXPECT_EQ(w.frames(), 2u * 8400000);
}

TEST(RenderFile, AFailedWriteLeavesNoFileAndTheOldOneAsItWas) {
  RunDir dir;
  // A full disk, met 20 KB into the file: nothing under the target's name, no temporary.
  Outcome o = grvtool_limited(dir.path(), {"render", "builtin:intro", "new.wav"}, 40);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.errors.find("new.wav: cannot write: File too large"), std::string::npos) << o.errors;
  EXPECT_TRUE(left_behind(dir.path(), {}).empty());

  // The same for a studio render and a MIDI file.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"render", "builtin:intro", "new.wav", "--rate", "48000"},
        std::vector<std::string>{"midi", "builtin:intro", "new.mid"}}) {
    SCOPED_TRACE(args[2]);
    o = grvtool_limited(dir.path(), args, 1);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.errors.find(args[2] + ": cannot write"), std::string::npos) << o.errors;
    EXPECT_TRUE(left_behind(dir.path(), {}).empty());
  }

  // A file already there is replaced only by a whole new one.
  write_file(dir / "old.wav", {'k', 'e', 'e', 'p'});
  o = grvtool_limited(dir.path(), {"render", "builtin:intro", "old.wav", "--stereo"}, 40);
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(left_behind(dir.path(), {"old.wav"}).empty());
  Wav w;
  EXPECT_FALSE(read_wav(dir / "old.wav", w));
  EXPECT_EQ(fs::file_size(dir / "old.wav"), 4u);
  o = grvtool(dir.path(), {"render", "builtin:intro", "old.wav", "--stereo"});
  EXPECT_EQ(o.status, 0) << o.errors;
  ASSERT_TRUE(read_wav(dir / "old.wav", w));
  EXPECT_EQ(w.frames(), 360000u);
  EXPECT_TRUE(left_behind(dir.path(), {"old.wav"}).empty());
}

TEST(RenderFile, TargetsThatCannotBeWrittenAreRefused) {
  RunDir dir;
  fs::create_directories(dir / "adir");
  struct Case {
    const char* target;
    const char* error;
  };
  // clang-format off
  const Case cases[] = {
    {"adir",            "adir: cannot write: is a directory"},
    {"/dev/null",       "/dev/null: cannot write: not a regular file"},
    {"nowhere/out.wav", "nowhere/out.wav: cannot write: No such file or directory"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const Outcome o = grvtool(dir.path(), {"render", "builtin:intro", c.target});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.errors.find(c.error), std::string::npos) << o.errors;
  }
  EXPECT_TRUE(fs::is_empty(dir / "adir"));
}

}  // namespace
}  // namespace e2e
