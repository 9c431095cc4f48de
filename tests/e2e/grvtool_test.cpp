// grvtool's own choices from the shell: patterns by number or name, file names found as the
// program finds them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "e2e_run.h"

namespace e2e {
namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Grvtool : public ::testing::Test {
 protected:
  // The WAV file that render writes for IN with `options`; empty when it failed.
  std::string rendered(const std::string& in, const std::vector<std::string>& options) {
    std::vector<std::string> args{"render", in, "out.wav"};
    args.insert(args.end(), options.begin(), options.end());
    fs::remove(dir / "out.wav");
    const Outcome o = grvtool(dir.path(), args);
    EXPECT_EQ(o.status, 0) << o.errors;
    return slurp(dir / "out.wav");
  }

  RunDir dir;
};

TEST_F(Grvtool, PatternByNumberOrByNameInAnyCase) {
  const std::string by_number = rendered("builtin:default", {"--pattern", "24"});
  ASSERT_GT(by_number.size(), 44u);
  for (const char* name : {"Funk 1", "funk 1", "FUNK 1"}) {
    EXPECT_EQ(rendered("builtin:default", {"--pattern", name}), by_number) << name;
  }
  // A number is always the pattern's number, though intro's pattern 12 is named "1".
  EXPECT_EQ(rendered("builtin:intro", {"--pattern", "1"}),
            rendered("builtin:intro", {"--pattern", "bass in"}));
  EXPECT_NE(rendered("builtin:intro", {"--pattern", "1"}),
            rendered("builtin:intro", {"--pattern", "12"}));
}

TEST_F(Grvtool, PatternThatNamesNothingIsRefusedByRenderAndPlay) {
  struct Case {
    const char* in;
    const char* choice;
    const char* error;
  };
  // clang-format off
  const Case cases[] = {
    {"builtin:intro",   "40",       "there is no pattern 40"},
    {"builtin:intro",   "0400",     "there is no pattern 0400"},
    {"builtin:intro",   "Rock 1",   "\"Rock 1\": no pattern has that name (grvtool info lists"},
    {"builtin:intro",   "effect 1", "\"effect 1\": patterns 22 and 36 have that name"},
    {"builtin:default", "",         "--pattern takes a pattern's number (0 to 39) or its name"},
  };
  // clang-format on
  write_file(dir / "script.txt", {'w', 'a', 'i', 't', ' ', '1', '0', '\n'});
  for (const Case& c : cases) {
    for (const char* command : {"render", "play"}) {
      SCOPED_TRACE(std::string(command) + " " + c.choice);
      std::vector<std::string> args{command, c.in};
      if (std::string(command) == "render") {
        args.emplace_back("out.wav");
      }
      args.insert(args.end(), {"--pattern", c.choice});
      const Outcome o =
          grvtool(dir.path(), args, {{"GROVIK_SCRIPT", (dir / "script.txt").string()}});
      EXPECT_EQ(o.status, 1);
      EXPECT_NE(o.errors.find(c.error), std::string::npos) << o.errors;
      EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }
  }
}

TEST_F(Grvtool, EmptySongSaysThatPatternPlaysAPattern) {
  write_file(dir / "script.txt", {'w', 'a', 'i', 't', ' ', '1', '0', '\n'});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"render", "builtin:default", "out.wav"},
        std::vector<std::string>{"play", "builtin:default"}}) {
    SCOPED_TRACE(args[0]);
    const Outcome o =
        grvtool(dir.path(), args, {{"GROVIK_SCRIPT", (dir / "script.txt").string()}});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.errors.find("the song is empty; --pattern N plays one pattern"), std::string::npos)
        << o.errors;
    EXPECT_NE(o.errors.find("grvtool info builtin:default"), std::string::npos) << o.errors;
  }
}

}  // namespace
}  // namespace e2e
