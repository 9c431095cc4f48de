// Drum files and settings through DOS, where the disk is not the tidy one a save expects: targets
// DOS may not write, the user's own file under the temporary's name, settings that are a pipe or
// a terminal, names deep in the tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "dosfile.h"
#include "fixture.h"
#include "grvkern.h"

namespace fs = std::filesystem;
using SafeSaveTest = KernelTest;

namespace {

std::set<std::string> names_here() {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.insert(e.path().filename().string());
  return names;
}

FileProgram beat() {
  FileProgram g("Beat", 110);
  g.patterns = {FilePattern("REST"), FilePattern("One", 4, {{0, 16, 35, 100}})};
  g.song = {{0, 1}};
  return g;
}

// Runs `body` in a child process that is stopped after a few seconds: a call that blocks fails
// the test instead of holding it up.
void expect_returns(const std::function<void()>& body) {
  EXPECT_EXIT(
      {
        alarm(5);
        body();
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace

TEST_F(SafeSaveTest, TargetsDosMayNotWriteAreRefusedAndLeftAsTheyWere) {
  write_file("KEEP.GRV", drum_file(beat()));
  const Bytes before = read_file("KEEP.GRV");
  const Bytes settings = read_file("GROVIK.CFG");
  const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read;
  fs::permissions("KEEP.GRV", read_only);
  fs::create_symlink("/dev/null", "NULLDEV.GRV");
  set_pattern(3, 4, {{0, 16, 38, 100}});
  EXPECT_EQ(dsq_save("KEEP"), 0);
  EXPECT_EQ(dsq_save("NULLDEV"), 0);
  EXPECT_EQ(read_file("KEEP.GRV"), before);
  EXPECT_EQ(fs::status("KEEP.GRV").permissions() & fs::perms::all, read_only);
  EXPECT_TRUE(fs::is_symlink("NULLDEV.GRV"));
  // The settings the same way.
  cfg.tracks = 2;
  fs::permissions("GROVIK.CFG", read_only);
  EXPECT_EQ(dsq_save_cfg(), 0);
  EXPECT_EQ(read_file("GROVIK.CFG"), settings);
  fs::remove("GROVIK.CFG");
  fs::create_symlink("/dev/null", "GROVIK.CFG");
  EXPECT_EQ(dsq_save_cfg(), 0);
  EXPECT_TRUE(fs::is_symlink("GROVIK.CFG"));
  EXPECT_EQ(names_here(), (std::set<std::string>{"GROVIK.CFG", "KEEP.GRV", "NULLDEV.GRV"}));
}

TEST_F(SafeSaveTest, TheUsersFileNamedLikeTheTemporaryIsNeverTouched) {
  const Bytes mine = {'m', 'i', 'n', 'e'};
  write_file("MYBEAT.$$$", mine);
  write_file("GROVIK.$$$", mine);
  ASSERT_EQ(dsq_save("MYBEAT"), 1);
  ASSERT_EQ(dsq_save_cfg(), 1);
  const std::set<std::string> all = {"GROVIK.CFG", "GROVIK.$$$", "MYBEAT.$$$", "MYBEAT.GRV"};
  EXPECT_EQ(names_here(), all);
  const Bytes saved = read_file("MYBEAT.GRV");
  EXPECT_EQ(saved.size(), 2342u);
  // A save that fails removes its own temporary and nothing else.
  set_pattern(3, 4, {{0, 16, 38, 100}});
  for (long limit : {0L, 100L, 600L}) {
    SCOPED_TRACE(limit);
    dosf_limit_writes(limit);
    EXPECT_EQ(dsq_save("MYBEAT"), 0);
    EXPECT_EQ(dsq_save_cfg(), 0);
    dosf_limit_writes(-1);
    EXPECT_EQ(names_here(), all);
    EXPECT_EQ(read_file("MYBEAT.GRV"), saved);
  }
  EXPECT_EQ(read_file("MYBEAT.$$$"), mine);
  EXPECT_EQ(read_file("GROVIK.$$$"), mine);
}

TEST_F(SafeSaveTest, SettingsAndDrumFilesThatAreNoFileNeverBlock) {
  ASSERT_EQ(mkfifo("PIPE.GRV", 0644), 0);
  ASSERT_EQ(mkfifo("PIPE.CFG", 0644), 0);
  expect_returns([] { EXPECT_EQ(dsq_load("PIPE.GRV"), 0); });
  expect_returns([] { EXPECT_EQ(dsq_read_cfg("PIPE.CFG"), 0); });
  // As GROVIK.CFG: not valid, so the defaults, and the pipe is no target for them.
  fs::remove("GROVIK.CFG");
  ASSERT_EQ(mkfifo("GROVIK.CFG", 0644), 0);
  expect_returns([] {
    cfg.tracks = 7;
    dsq_load_cfg();
    EXPECT_EQ(cfg.tracks, 4);
    EXPECT_TRUE(fs::is_fifo("GROVIK.CFG"));
  });
  // A link to a terminal that never types.
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0)
    GTEST_SKIP() << "no terminals to make here";
  fs::remove("GROVIK.CFG");
  fs::create_symlink(ptsname(terminal), "GROVIK.CFG");
  fs::create_symlink(ptsname(terminal), "TTY.GRV");
  expect_returns([] { EXPECT_EQ(dsq_load("TTY"), 0); });
  expect_returns([] {
    cfg.tracks = 7;
    dsq_load_cfg();
    EXPECT_EQ(cfg.tracks, 4);
    EXPECT_TRUE(fs::is_symlink("GROVIK.CFG"));
  });
  close(terminal);
}

TEST_F(SafeSaveTest, TheFileNameFieldHasZerosBehindItsEnd) {
  std::memset(cfg.current_file, 0x5A, sizeof cfg.current_file);
  std::strcpy(cfg.current_file, "C:\\DRUMS\\ROCK.GRV");
  ASSERT_EQ(dsq_save_cfg(), 1);
  const Bytes b = read_file("GROVIK.CFG");
  ASSERT_EQ(b.size(), 616u);
  const std::string name = "C:\\DRUMS\\ROCK.GRV";
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 8 + static_cast<long>(name.size())), name);
  for (std::size_t i = 8 + name.size(); i < 88; ++i) EXPECT_EQ(b[i], 0) << "offset " << i;
  // A file that holds something there is read with zeros behind the name.
  Bytes dirty = b;
  for (std::size_t i = 8 + name.size() + 1; i < 88; ++i) dirty[i] = 0x77;
  write_file("GROVIK.CFG", dirty);
  dsq_load_cfg();
  EXPECT_STREQ(cfg.current_file, name.c_str());
  for (std::size_t i = name.size(); i < sizeof cfg.current_file; ++i)
    EXPECT_EQ(cfg.current_file[i], 0) << "byte " << i;
}

TEST_F(SafeSaveTest, DrumFilesDeepDownLoadAndSaveToThePathLimit) {
  // A directory of 66 characters: more than the run-time's splitter holds, and a path DOS can use.
  std::string deep;
  for (int i = 0; i < 7; ++i) deep += std::string(8, static_cast<char>('A' + i)) + "\\";
  deep += "XY\\";
  ASSERT_EQ(deep.size(), 66u);
  std::string host = deep;
  for (char& c : host)
    if (c == '\\') c = '/';
  fs::create_directories(host);
  write_file(host + "ROCK.GRV", drum_file(beat()));
  ASSERT_EQ(dsq_load((deep + "ROCK.GRV").c_str()), 1) << dsq_file_errmsg();  // 74 characters
  EXPECT_STREQ(grvhdr.name, "Beat");
  ASSERT_EQ(dsq_load((deep + "ROCK").c_str()), 1);
  grvhdr.tempo = 133;
  ASSERT_EQ(dsq_save((deep + "ROCK").c_str()), 1) << dsq_file_errmsg();
  ASSERT_EQ(dsq_save((deep + "ROCKROCK.TXT").c_str()), 1);  // 78 with its .GRV
  EXPECT_EQ(read_file(host + "ROCK.GRV")[52], 133);
  EXPECT_TRUE(fs::exists(host + "ROCKROCK.GRV"));
  // Past 79 characters the name cannot be used.
  const std::string longer = deep + "ABCDEFGH\\";
  fs::create_directories(host + "ABCDEFGH");
  EXPECT_EQ(dsq_save((longer + "ROCK").c_str()), 0);
  EXPECT_EQ(dsq_load((longer + "ROCK.GRV").c_str()), 0);
  EXPECT_TRUE(fs::is_empty(host + "ABCDEFGH"));
}

TEST_F(SafeSaveTest, ASaveReachesTheDiskBeforeAndAfterItsRename) {
  write_file("KEEP.GRV", drum_file(beat()));
  const Bytes before = read_file("KEEP.GRV");
  const std::string temp = (dir_ / "KEEP.$$$").string(), target = (dir_ / "KEEP.GRV").string();
  // What the disk holds when each flush is asked for.
  struct Flush {
    std::string what;
    bool temp_there;
    Bytes target;
  };
  std::vector<Flush> flushes;
  bool disk_ok = true;
  dos_->watch_syncs([&](const std::string& host) {
    flushes.push_back({host, fs::exists(temp), read_file(target)});
    return disk_ok;
  });
  set_pattern(3, 4, {{0, 16, 38, 100}});
  ASSERT_EQ(dsq_save("KEEP"), 1);
  const Bytes after = read_file("KEEP.GRV");
  ASSERT_NE(after, before);
  ASSERT_EQ(flushes.size(), 2u);
  // The whole new file, under its temporary name, while the old one still stands...
  EXPECT_EQ(flushes[0].what, temp);
  EXPECT_TRUE(flushes[0].temp_there);
  EXPECT_EQ(flushes[0].target, before);
  // ...then the directory, once the new file has taken the old one's name.
  EXPECT_EQ(flushes[1].what, dir_.string());
  EXPECT_FALSE(flushes[1].temp_there);
  EXPECT_EQ(flushes[1].target, after);

  // A disk that fails the file's flush: the save fails and the old file stays.
  flushes.clear();
  disk_ok = false;
  set_pattern(4, 4, {{0, 16, 42, 90}});
  EXPECT_EQ(dsq_save("KEEP"), 0);
  EXPECT_EQ(dsq_save_cfg(), 0);
  EXPECT_EQ(read_file("KEEP.GRV"), after);
  EXPECT_EQ(names_here(), (std::set<std::string>{"GROVIK.CFG", "KEEP.GRV"}));
  EXPECT_EQ(flushes.size(), 2u);
}
