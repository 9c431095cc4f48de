// Files the user did not mean to lose: what the settings file carries, which targets a save
// refuses, the user's own files beside a save, settings that are not a file, and drum files
// deep in the directory tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "grovik_run.h"

namespace app_test {
namespace {

class FileSafety : public GrovikTest {};

constexpr int SAVE = 6, TEMPO = 7, QUIT = 10;

std::vector<uint8_t> rock() {
  return make_grv("Rocking", 120, {{1, TestPattern{"Heavy", 4, {{0, 35, 127}, {8, 38, 100}}}}},
                  {1, 1});
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() != ".png") names.insert(e.path().filename().string());
  return names;
}

// What a run leaves beside the drum files: its script, its console and its settings.
const std::set<std::string> RUN_FILES = {"session.txt", "output.txt", "errors.txt", "GROVIK.CFG"};

std::set<std::string> with_run_files(std::set<std::string> names) {
  names.insert(RUN_FILES.begin(), RUN_FILES.end());
  return names;
}

TEST_F(FileSafety, IdenticalRunsWriteIdenticalSettingsWithNothingBehindTheFileName) {
  const fs::path dir = fresh_dir();
  write_file(dir / "ROCK.GRV", rock());
  Script loaded = on_main_screen();
  loaded.click(window_cell(2, 0)).wait(200).click(main_button(QUIT)).wait(200);
  Script saved = on_main_screen();
  saved.click(window_cell(2, 0)).wait(200).click(main_button(SAVE)).key("Enter").wait(200);
  saved.click(main_button(QUIT)).wait(200);
  for (const Script* s : {&loaded, &saved}) {
    std::vector<std::vector<uint8_t>> files;
    for (int run = 0; run < 3; ++run) {
      fs::remove(dir / "GROVIK.CFG");
      const Outcome r = run_grovik(*s, {}, dir);
      ASSERT_EQ(r.status, 0) << r.errors;
      files.push_back(r.bytes("GROVIK.CFG"));
    }
    ASSERT_EQ(files[0].size(), 616u);
    EXPECT_EQ(files[1], files[0]);
    EXPECT_EQ(files[2], files[0]);
    // The current-file field (80 bytes from offset 8): the name, its NUL, then zeros.
    const auto field = files[0].begin() + 8;
    const auto nul = std::find(field, field + 80, 0);
    ASSERT_NE(nul, field + 80);
    EXPECT_EQ(std::string(field, nul), dos_path(dir) + (s == &loaded ? "\\ROCK.GRV" : "\\ROCK"));
    EXPECT_TRUE(std::all_of(nul, field + 80, [](uint8_t b) { return b == 0; }));
  }
}

TEST_F(FileSafety, TargetsDosCannotWriteAreRefusedAndLeftAsTheyWere) {
  const fs::path dir = fresh_dir();
  write_file(dir / "ROCK.GRV", rock());
  fs::permissions(dir / "ROCK.GRV", fs::perms::owner_read | fs::perms::group_read);
  fs::create_directory(dir / "HOLE.GRV");
  fs::create_symlink("/dev/null", dir / "NULL.GRV");
  Script s = on_main_screen();
  // The read-only file, loaded and changed, then saved under the suggested name.
  s.click(window_cell(2, 0)).wait(200).click(main_button(TEMPO));
  s.click(main_button(SAVE)).key("Enter").wait(200).shot("read_only");
  s.click(main_button(SAVE));
  for (int i = 0; i < 4; ++i) s.key("Backspace");
  s.type("HOLE").key("Enter").wait(200).shot("directory");
  s.click(main_button(SAVE));
  for (int i = 0; i < 4; ++i) s.key("Backspace");
  s.type("NULL").key("Enter").wait(200).shot("device");
  s.key("Escape");
  const Outcome r = run_grovik(s, {}, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.shot("read_only").message(), "Error writing file");
  EXPECT_EQ(r.shot("directory").message(), "Error writing file");
  EXPECT_EQ(r.shot("device").message(), "Error writing file");
  EXPECT_EQ(r.bytes("ROCK.GRV"), rock());
  EXPECT_EQ(fs::status(dir / "ROCK.GRV").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read);
  EXPECT_TRUE(fs::is_directory(dir / "HOLE.GRV"));
  EXPECT_TRUE(fs::is_symlink(dir / "NULL.GRV"));
  EXPECT_EQ(names_in(dir), with_run_files({"ROCK.GRV", "HOLE.GRV", "NULL.GRV"}));
}

TEST_F(FileSafety, TheUsersOwnFileNamedLikeTheTemporaryIsLeftAlone) {
  const fs::path dir = fresh_dir();
  const std::vector<uint8_t> mine = {'m', 'i', 'n', 'e'};
  write_file(dir / "MYBEAT.$$$", mine);
  write_file(dir / "GROVIK.$$$", mine);
  Script s = on_main_screen();
  s.click(main_button(SAVE)).type("MYBEAT").key("Enter").wait(200).shot("saved");
  s.click(main_button(QUIT)).wait(200);
  const Outcome r = run_grovik(s, {}, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.shot("saved").message(), "Program saved");
  EXPECT_EQ(r.bytes("MYBEAT.$$$"), mine);
  EXPECT_EQ(r.bytes("GROVIK.$$$"), mine);
  EXPECT_TRUE(parse_grv(r.bytes("MYBEAT.GRV")).ok);
  EXPECT_TRUE(read_cfg(dir / "GROVIK.CFG").ok);
  EXPECT_EQ(names_in(dir), with_run_files({"MYBEAT.$$$", "GROVIK.$$$", "MYBEAT.GRV"}));
}

TEST_F(FileSafety, SettingsThatAreNoFileNeverHoldUpTheStart) {
  // A named pipe, and a link to a terminal that never types.
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
    GTEST_SKIP() << "no terminals to make here";
  const std::string terminal_name = ptsname(terminal);
  for (bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "named pipe" : "terminal");
    const fs::path dir = fresh_dir();
    if (pipe)
      ASSERT_EQ(mkfifo((dir / "GROVIK.CFG").c_str(), 0644), 0);
    else
      fs::create_symlink(terminal_name, dir / "GROVIK.CFG");
    write_file(dir / "ROCK.GRV", rock());
    Script s = on_main_screen();
    s.click(window_cell(2, 0)).wait(200).shot("loaded").click(main_button(QUIT)).wait(200);
    RunOptions o;
    o.timeout_s = 30;
    const Outcome r = run_grovik(s, o, dir);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.shot("loaded").message(), "Patterns for song");
    // Not a settings file: the defaults are used, and what is there stays what it was.
    if (pipe)
      EXPECT_TRUE(fs::is_fifo(dir / "GROVIK.CFG"));
    else
      EXPECT_TRUE(fs::is_symlink(dir / "GROVIK.CFG"));
  }
  close(terminal);
}

TEST_F(FileSafety, ADrumFileListedDeepDownLoadsAndSavesAndAPathTooLongIsSaid) {
  // Directories down to 69 characters of DOS path: the file's full name, 78, is one the list
  // shows, and so one that must load.
  const fs::path dir = fresh_dir();
  const std::size_t base = dos_path(dir).size();
  ASSERT_LT(base, 60u);
  std::vector<std::string> steps;
  std::size_t left = 69 - base;  // each step adds a backslash and its name
  while (left > 9) {
    steps.push_back(std::string(8, static_cast<char>('a' + steps.size())));
    left -= 9;
  }
  if (left == 1) {
    steps.back().pop_back();
    ++left;
  }
  if (left > 0) steps.push_back(std::string(left - 1, 'z'));
  fs::path deep = dir;
  for (const std::string& step : steps) deep /= step;
  fs::create_directories(deep);
  ASSERT_EQ(dos_path(deep).size(), 69u);
  write_file(deep / "ROCK.GRV", rock());

  Script s = on_main_screen();
  for (std::size_t i = 0; i < steps.size(); ++i) s.click(window_cell(3, 1)).wait(50);
  s.shot("listed").click(window_cell(2, 0)).wait(200).shot("loaded");
  s.click(main_button(TEMPO)).click(main_button(SAVE)).key("Enter").wait(200).shot("saved");
  // The suggestion and four more letters: a name that cannot fit a DOS path.
  s.click(main_button(SAVE)).type("ABCD").key("Enter").wait(200).shot("too_long");
  s.click(main_button(QUIT)).wait(200);
  const Outcome r = run_grovik(s, {}, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.shot("listed").window_row(0), "ROCK.GRV");
  EXPECT_EQ(r.shot("loaded").message(), "Patterns for song");
  EXPECT_EQ(r.shot("loaded").window_header(), "Song: Rocking");
  EXPECT_EQ(r.shot("saved").message(), "Program saved");
  EXPECT_EQ(r.shot("too_long").message(), "Path too long");
  const GrvFile f = parse_grv(r.bytes((deep / "ROCK.GRV").lexically_relative(dir).string()));
  ASSERT_TRUE(f.ok);
  EXPECT_EQ(+f.hdr.tempo, 121);
  EXPECT_EQ(names_in(deep), std::set<std::string>{"ROCK.GRV"});
  const CfgFile cfg = read_cfg(dir / "GROVIK.CFG");
  ASSERT_TRUE(cfg.ok);
  EXPECT_EQ(std::string(cfg.cfg.current_file), dos_path(deep) + "\\ROCK");
}

}  // namespace
}  // namespace app_test
