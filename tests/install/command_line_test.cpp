// grovik's and grvtool's own command lines: --help and --version answer before any PC is built,
// anything else on grovik's is refused with one usage line.
#include <gtest/gtest.h>

#include "run.h"

namespace install_test {
namespace {

TEST(CommandLine, VersionIsTheProjects) {
  TempDir dir("version");
  const Outcome grovik = run(dir.path(), GROVIK_EXE, {"--version"});
  EXPECT_EQ(grovik.status, 0);
  EXPECT_EQ(grovik.output, "grovik " GROVIK_VERSION "\n");
  const Outcome grvtool = run(dir.path(), GRVTOOL_EXE, {"--version"});
  EXPECT_EQ(grvtool.status, 0);
  EXPECT_EQ(grvtool.output, "grvtool " GROVIK_VERSION "\n");
}

// The host settings are not looked at: a script that cannot be read and a capture would stop or
// mark a run of the PC.
TEST(CommandLine, HelpListsTheEnvironmentBeforeThePcStarts) {
  TempDir dir("help");
  const Outcome o = run(dir.path(), GROVIK_EXE, {"--help"},
                        {{"GROVIK_SCRIPT", (dir / "missing.txt").string()},
                         {"GROVIK_CAPTURE", (dir / "capture.wav").string()}});
  EXPECT_EQ(o.status, 0) << o.errors;
  EXPECT_EQ(o.errors, "");
  EXPECT_EQ(o.output.rfind("usage: grovik [--help | --version]\n", 0), 0u) << o.output;
  for (const char* name : {"BLASTER", "SOUND", "GROVIK_CARD", "GROVIK_SCRIPT", "GROVIK_CAPTURE",
                           "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"}) {
    EXPECT_TRUE(holds(o.output, "\n  " + std::string(name) + " ")) << name;
  }
  EXPECT_FALSE(fs::exists(dir / "capture.wav"));
  EXPECT_FALSE(fs::exists(dir / "GROVIK.CFG"));
}

TEST(CommandLine, AnythingElseOnGroviksIsRefusedWithOneUsageLine) {
  const std::vector<std::vector<std::string>> refused = {
      {"-h"},
      {"--HELP"},
      {"--version", "x"},
      {"--help", "--version"},
      {"MY.GRV"},
      {""},
      {"--"},
      {"-"},
      {"-v"},
      {"--version=2"},
      {"help"},
      {"--help", ""},
  };
  for (const auto& args : refused) {
    TempDir dir("refused");
    // A script that would run the drum machine if the line were taken.
    write_text(dir / "s.txt", "wait 100\n");
    const Outcome o = run(dir.path(), GROVIK_EXE, args,
                          {{"GROVIK_SCRIPT", (dir / "s.txt").string()},
                           {"GROVIK_CAPTURE", (dir / "capture.wav").string()}});
    const std::string shown = args[0] + (args.size() > 1 ? " " + args[1] : "");
    EXPECT_EQ(o.status, 2) << shown;
    EXPECT_EQ(o.errors, "usage: grovik [--help | --version]\n") << shown;
    EXPECT_EQ(o.output, "") << shown;
    EXPECT_FALSE(fs::exists(dir / "capture.wav")) << shown;
    EXPECT_FALSE(fs::exists(dir / "GROVIK.CFG")) << shown;
  }
}

}  // namespace
}  // namespace install_test
