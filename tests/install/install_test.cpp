// make install's tree: installed with a temporary prefix into a temporary DESTDIR, then moved
// elsewhere and the staging removed, so that only what the installed programs find from where
// they are can reach them. They must play as the build tree's programs do; the manual pages, the
// menu entry and the metadata must validate.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "data_dir.h"
#include "run.h"

#ifndef BUILD_DIR
#error "BUILD_DIR, GROVIK_EXE, GRVTOOL_EXE, CMAKE_EXE, GROVIK_VERSION, GROVIK_APP_ID name the build"
#endif

namespace install_test {
namespace {

// The intro for three seconds, then its picture; the script's end closes the window.
const char* const INTRO_SCRIPT = "wait 3000\nshot intro.png\n";
// Long enough for the intro song (36 seconds) to play out.
const char* const PLAY_OUT = "wait 600000\n";

// The capture's sound: the bytes of its data chunk.
std::string capture_data(const fs::path& wav) {
  const std::string s = slurp(wav);
  for (std::size_t at = 12; at + 8 <= s.size();) {
    uint32_t len = 0;
    std::memcpy(&len, s.data() + at + 4, 4);
    if (s.compare(at, 4, "data") == 0) return s.substr(at + 8, len);
    at += 8 + len + (len & 1);
  }
  return {};
}

std::size_t sounding(const std::string& data) {
  return static_cast<std::size_t>(
      std::count_if(data.begin(), data.end(), [](char c) { return c != '\x80'; }));
}

class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    moved_ = std::make_unique<TempDir>("moved");
    TempDir stage("stage");
    // A prefix that exists nowhere on this machine, staged under DESTDIR.
    const fs::path prefix = "/grovik-prefix-" + std::to_string(getpid()) + "/usr";
    const Outcome o = run(stage.path(), CMAKE_EXE, {"--install", BUILD_DIR, "--prefix", prefix},
                          {{"DESTDIR", stage.path().string()}});
    ASSERT_EQ(o.status, 0) << o.output << o.errors;
    std::error_code ec;
    fs::copy(stage.path() / prefix.relative_path(), root() / "usr", fs::copy_options::recursive,
             ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  static void TearDownTestSuite() { moved_.reset(); }

  // The moved tree: root()/usr is what the prefix held.
  static fs::path root() { return moved_->path(); }
  static fs::path usr() { return root() / "usr"; }
  static fs::path installed(const std::string& command) { return usr() / "bin" / command; }

  // The intro by `grovik`, in a fresh directory: its capture and its picture.
  struct Intro {
    Outcome outcome;
    std::string capture, shot;
  };
  static Intro intro(const fs::path& grovik, const std::map<std::string, std::string>& env = {}) {
    TempDir dir("intro");
    write_text(dir / "intro.txt", INTRO_SCRIPT);
    std::map<std::string, std::string> e = env;
    e["GROVIK_SCRIPT"] = (dir / "intro.txt").string();
    e["GROVIK_CAPTURE"] = (dir / "capture.wav").string();
    Intro i;
    i.outcome = run(dir.path(), grovik, {}, e);
    i.capture = capture_data(dir / "capture.wav");
    i.shot = slurp(dir / "intro.png");
    return i;
  }

 private:
  static std::unique_ptr<TempDir> moved_;
};
std::unique_ptr<TempDir> Installed::moved_;

TEST_F(Installed, LaysOutCommandsDataManualPagesMenuEntryAndMetadata) {
  const std::string metainfo = std::string("share/metainfo/") + GROVIK_APP_ID + ".metainfo.xml";
  for (const char* file :
       {"bin/grovik", "bin/grvtool", "share/grovik/DRV/CT-VOICE.DRV", "share/grovik/DRV/AUXDRV.DRV",
        "share/man/man6/grovik.6.gz", "share/man/man1/grvtool.1.gz",
        "lib/grovik/modules/grovik-sdl.so", "lib/grovik/modules/grovik-jack.so",
        "share/applications/grovik.desktop", "share/icons/hicolor/256x256/apps/grovik.png",
        metainfo.c_str(), "share/doc/grovik/copyright", "share/doc/grovik/changelog.gz"}) {
    EXPECT_TRUE(fs::is_regular_file(usr() / file)) << file;
  }
  for (const char* command : {"bin/grovik", "bin/grvtool"}) {
    EXPECT_EQ(access((usr() / command).c_str(), X_OK), 0) << command;
  }
}

// The build tree's data directory may not be compiled into what is installed.
TEST_F(Installed, CarriesNoPathToTheBuildTreesData) {
  const std::string build_data = fs::path(BUILD_DIR) / "share" / "grovik";
  for (const char* command : {"grovik", "grvtool"}) {
    EXPECT_FALSE(holds(slurp(installed(command)), build_data)) << command;
  }
}

TEST_F(Installed, GrovikSetsUpTheCardAndPlaysTheIntroAsTheBuildTreesDoes) {
  const Intro built = intro(GROVIK_EXE);
  const Intro moved = intro(installed("grovik"));
  ASSERT_EQ(built.outcome.status, 0) << built.outcome.output << built.outcome.errors;
  ASSERT_EQ(moved.outcome.status, 0) << moved.outcome.output << moved.outcome.errors;
  EXPECT_FALSE(holds(moved.outcome.output, "Sound Blaster Error"));
  EXPECT_GT(sounding(moved.capture), 10000u) << "the intro song was not heard";
  EXPECT_EQ(moved.capture, built.capture);
  EXPECT_FALSE(moved.shot.empty());
  EXPECT_EQ(moved.shot, built.shot);
}

TEST_F(Installed, GrvtoolPlaysTheIntroThroughTheCardAsTheBuildTreesDoes) {
  std::string captures[2];
  const fs::path commands[2] = {GRVTOOL_EXE, installed("grvtool")};
  for (int i = 0; i < 2; ++i) {
    TempDir dir("play");
    write_text(dir / "long.txt", PLAY_OUT);
    const Outcome o = run(dir.path(), commands[i], {"play", "builtin:intro"},
                          {{"GROVIK_SCRIPT", (dir / "long.txt").string()},
                           {"GROVIK_CAPTURE", (dir / "capture.wav").string()}});
    ASSERT_EQ(o.status, 0) << commands[i] << "\n" << o.output << o.errors;
    EXPECT_TRUE(holds(o.output, "played to the end")) << o.output;
    captures[i] = capture_data(dir / "capture.wav");
  }
  EXPECT_GT(sounding(captures[1]), 100000u);
  EXPECT_EQ(captures[1], captures[0]);
}

TEST_F(Installed, SoundSetByTheUserWins) {
  TempDir elsewhere("sound");
  fs::create_directories(elsewhere / "DRV");
  const Intro refused = intro(installed("grovik"), {{"SOUND", elsewhere.path().string()}});
  EXPECT_EQ(refused.outcome.status, 1);
  EXPECT_TRUE(holds(refused.outcome.output, "Sound Blaster Error: Can't find CT-VOICE.DRV"))
      << refused.outcome.output;
  EXPECT_EQ(sounding(refused.capture), 0u);

  // The build tree's drivers, named by SOUND, serve the installed program as well.
  const Intro taken =
      intro(installed("grovik"), {{"SOUND", (fs::path(BUILD_DIR) / "share/grovik").string()}});
  EXPECT_EQ(taken.outcome.status, 0) << taken.outcome.output;
  EXPECT_GT(sounding(taken.capture), 10000u);
}

// A program copied away from its tree finds no data, and says where the drivers belong.
TEST_F(Installed, ProgramWithoutItsDataSaysWhereTheDriversBelong) {
  TempDir alone("alone");
  fs::create_directories(alone / "bin");
  fs::copy_file(installed("grovik"), alone / "bin/grovik");
  const Intro i = intro(alone / "bin/grovik");
  EXPECT_EQ(i.outcome.status, 1);
  EXPECT_TRUE(holds(i.outcome.output, "Can't find CT-VOICE.DRV in C:")) << i.outcome.output;
  EXPECT_TRUE(holds(i.outcome.output, "\\share\\grovik")) << i.outcome.output;
}

// A link to the program from elsewhere (a stow tree, a bin directory of one's own) is followed
// to the tree the program is in.
TEST_F(Installed, LinkToTheProgramFindsTheTreeItLeadsTo) {
  TempDir links("links");
  fs::create_directories(links / "bin");
  fs::create_symlink(installed("grovik"), links / "bin/grovik");
  const Intro linked = intro(links / "bin/grovik");
  EXPECT_EQ(linked.outcome.status, 0) << linked.outcome.output;
  EXPECT_GT(sounding(linked.capture), 10000u);
}

TEST_F(Installed, HelpNamesTheDataBesideTheProgram) {
  const Outcome o = run(root(), installed("grovik"), {"--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(holds(o.output, "(default " + (usr() / "share/grovik").string() + ")")) << o.output;
}

// Every page, through man as a user reads it, with groff's warnings all on.
TEST_F(Installed, ManualPagesShowWithoutWarnings) {
  for (const char* page : {"man6/grovik.6.gz", "man1/grvtool.1.gz"}) {
    const Outcome o = run(root(), "man", {"-l", (usr() / "share/man" / page).string()},
                          {{"MANROFFOPT", "-ww"},
                           {"MANWIDTH", "80"},
                           {"LC_ALL", "C.UTF-8"},
                           {"MAN_KEEP_FORMATTING", ""},
                           {"PAGER", "cat"}});
    EXPECT_EQ(o.status, 0) << page << ": " << o.errors;
    EXPECT_EQ(o.errors, "") << page;
    EXPECT_TRUE(holds(o.output, "NAME")) << page;
    EXPECT_TRUE(holds(o.output, "EXIT STATUS")) << page;
  }
}

// The page the reader turns to: the lines under a heading, up to the next heading (a line that
// starts with a capital), each with its line end before it.
std::string section(const std::string& page, const std::string& heading) {
  std::string out;
  bool in = false;
  for (const std::string& line : split_lines(page)) {
    const bool is_heading = !line.empty() && line[0] >= 'A' && line[0] <= 'Z';
    if (is_heading)
      in = line == heading;
    else if (in)
      out += "\n" + line;
  }
  return out;
}

// Whether a section of a page has a paragraph tagged with `name` (alone or before its arguments).
bool tags(const std::string& section, const std::string& name) {
  const std::string tag = "\n       " + name;
  return holds(section, tag + " ") || holds(section, tag + "\n") ||
         (section.size() >= tag.size() &&
          section.compare(section.size() - tag.size(), tag.size(), tag) == 0);
}

std::string man_text(const fs::path& page) {
  return run(page.parent_path(), "man", {"-l", page.string()},
             {{"MANWIDTH", "200"}, {"LC_ALL", "C.UTF-8"}, {"PAGER", "cat"}})
      .output;
}

TEST_F(Installed, GroviksPageNamesEveryVariableTheHelpLists) {
  const Outcome help = run(root(), installed("grovik"), {"--help"});
  const std::string env = section(man_text(usr() / "share/man/man6/grovik.6.gz"), "ENVIRONMENT");
  ASSERT_FALSE(env.empty());
  int named = 0;
  // The variables are the lines "  NAME  what it does".
  for (const std::string& line : split_lines(help.output)) {
    if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] < 'A' || line[2] > 'Z')
      continue;
    const std::string name = word_at(line, 2);
    EXPECT_TRUE(tags(env, name)) << name << " is not in grovik(6)";
    ++named;
  }
  EXPECT_GE(named, 6);
}

TEST_F(Installed, GrvtoolsPageNamesEveryCommandItHas) {
  const Outcome help = run(root(), installed("grvtool"), {"--help"});
  const std::string commands = section(man_text(usr() / "share/man/man1/grvtool.1.gz"), "COMMANDS");
  ASSERT_FALSE(commands.empty());
  int named = 0;
  // The commands are the lines "  grvtool NAME ARGS...".
  for (const std::string& line : split_lines(help.output)) {
    const std::string name = line.rfind("  grvtool ", 0) == 0 ? word_at(line, 10) : "";
    if (name.empty() || name[0] == '-') continue;
    EXPECT_TRUE(tags(commands, name)) << name << " is not in grvtool(1)";
    ++named;
  }
  EXPECT_GE(named, 7);
}

TEST_F(Installed, MenuEntryAndMetadataValidate) {
  const Outcome desktop = run(root(), "desktop-file-validate",
                              {(usr() / "share/applications/grovik.desktop").string()});
  EXPECT_EQ(desktop.status, 0) << desktop.output << desktop.errors;
  EXPECT_EQ(desktop.output + desktop.errors, "");
  const Outcome meta = run(root(), "appstreamcli",
                           {"validate", "--no-net", "--pedantic",
                            (usr() / "share/metainfo/" GROVIK_APP_ID ".metainfo.xml").string()});
  EXPECT_EQ(meta.status, 0) << meta.output << meta.errors;
  const Outcome tree =
      run(root(), "appstreamcli", {"validate-tree", "--no-net", "--pedantic", root().string()});
  EXPECT_EQ(tree.status, 0) << tree.output << tree.errors;
}

TEST_F(Installed, MetadataNamesThisVersionAndTheMenuEntryItsIcon) {
  const std::string meta = slurp(usr() / "share/metainfo/" GROVIK_APP_ID ".metainfo.xml");
  // The releases are listed newest first.
  EXPECT_EQ(between(meta, "<release version=\"", "\""), GROVIK_VERSION)
      << "the newest release is not this version";
  const std::string id = between(meta, "<launchable type=\"desktop-id\">", "<");
  const std::string entry = slurp(usr() / "share/applications" / id);
  ASSERT_FALSE(entry.empty()) << id;
  const std::string icon = between(entry, "\nIcon=", "\n");
  ASSERT_FALSE(icon.empty());
  EXPECT_TRUE(fs::is_regular_file(usr() / "share/icons/hicolor/256x256/apps" / (icon + ".png")));
  EXPECT_TRUE(holds(entry, "\nExec=grovik\n"));
}

struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3;
    return uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2];
  }
};

Picture read_png(const fs::path& path) {
  Picture p;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  image.format = PNG_FORMAT_RGB;
  p.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) return {};
  p.w = static_cast<int>(image.width);
  p.h = static_cast<int>(image.height);
  return p;
}

// The icon shows the intro's name in the intro's own colour on its black: nothing of another
// colour, a fair share of it lit.
TEST_F(Installed, IconIsTheNameOfTheIntroScreen) {
  TempDir dir("screens");
  ASSERT_EQ(run(dir.path(), installed("grvtool"), {"screens", dir.path().string()}).status, 0);
  const Picture title = read_png(dir / "intro-mono.png");
  const Picture icon = read_png(usr() / "share/icons/hicolor/256x256/apps/grovik.png");
  ASSERT_EQ(title.w, 640);
  ASSERT_EQ(icon.w, 256);
  ASSERT_EQ(icon.h, 256);
  std::set<uint32_t> name_colours;
  for (int y = 48; y < 72; ++y) {
    for (int x = 247; x < 391; ++x) name_colours.insert(title.at(x, y));
  }
  std::size_t lit = 0;
  for (int y = 0; y < icon.h; ++y) {
    for (int x = 0; x < icon.w; ++x) {
      const uint32_t c = icon.at(x, y);
      ASSERT_TRUE(name_colours.count(c)) << "colour " << std::hex << c << " at " << std::dec << x
                                         << "," << y << " is not the name's";
      lit += c != 0;
    }
  }
  EXPECT_GT(lit, 256u * 256 / 10);
  EXPECT_LT(lit, 256u * 256 / 2);
}

}  // namespace
}  // namespace install_test
