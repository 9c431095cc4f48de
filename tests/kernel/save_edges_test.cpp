// Saves around their edges: leftovers of saves that were stopped, the user's own files of those
// names, saves held by another program, links, permissions and a directory that does not reach
// the disk.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "dosfile.h"
#include "fixture.h"
#include "grvkern.h"

namespace fs = std::filesystem;
using SaveEdgesTest = KernelTest;

namespace {

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

FileProgram beat() {
  FileProgram g("Beat", 110);
  g.patterns = {FilePattern("REST"), FilePattern("One", 4, {{0, 16, 35, 100}})};
  g.song = {{0, 1}};
  return g;
}

// The names a save of BASE may take for its temporary, in the order it tries them.
std::vector<std::string> temp_names(const std::string& base) {
  std::vector<std::string> names = {base + ".$$$"};
  for (int n = 1; n < 100; ++n) {
    char ext[8];
    std::snprintf(ext, sizeof ext, ".$%02d", n);
    names.push_back(base + ext);
  }
  return names;
}

// What a save that was killed leaves: nothing yet, or the first bytes of its file.
Bytes cut(const Bytes& whole, std::size_t n) {
  return Bytes(whole.begin(), whole.begin() + static_cast<long>(std::min(n, whole.size())));
}

// Another program's save in progress: the file open and locked as a running save holds it.
struct HeldFile {
  explicit HeldFile(const fs::path& path) : fd(::open(path.c_str(), O_RDWR)) {
    struct flock region {};
    region.l_type = F_WRLCK;
    region.l_whence = SEEK_SET;
    locked = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &region) == 0;
  }
  ~HeldFile() {
    if (fd >= 0) ::close(fd);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  int fd;
  bool locked = false;
};

}  // namespace

TEST_F(SaveEdgesTest, LeftoversOfStoppedSavesAreReclaimedAndNeverBlockASave) {
  const Bytes drum = drum_file(beat());
  ASSERT_EQ(dsq_save_cfg(), 1);
  const Bytes settings = read_file("GROVIK.CFG");
  // Every name a save could take holds a leftover: empty, cut short anywhere, or whole.
  const std::vector<std::string> beats = temp_names("MYBEAT"), cfgs = temp_names("GROVIK");
  for (std::size_t i = 0; i < beats.size(); ++i) {
    write_file(beats[i], cut(drum, i * 37));
    write_file(cfgs[i], cut(settings, i * 11));
  }
  // Two of them the user's own: another file under that name, and a read-only one.
  const Bytes mine = {'m', 'i', 'n', 'e'};
  write_file("MYBEAT.$17", mine);
  write_file("GROVIK.$42", mine);
  fs::permissions("MYBEAT.$50", fs::perms::owner_read);
  // And a link of that name to a drum file of the user's.
  fs::create_directory("mine");
  write_file("mine/copy.grv", drum);
  fs::remove("MYBEAT.$60");
  fs::create_symlink("mine/copy.grv", "MYBEAT.$60");
  set_pattern(3, 4, {{0, 16, 38, 100}});
  ASSERT_EQ(dsq_save("MYBEAT"), 1) << dsq_file_errmsg();
  ASSERT_EQ(dsq_save_cfg(), 1) << dsq_cfg_errmsg();
  EXPECT_EQ(dsq_cfg_errmsg(), std::string());
  EXPECT_EQ(names_in("."),
            (std::set<std::string>{"GROVIK.CFG", "MYBEAT.GRV", "MYBEAT.$17", "MYBEAT.$50",
                                   "MYBEAT.$60", "GROVIK.$42", "mine"}));
  EXPECT_EQ(read_file("mine/copy.grv"), drum);
  EXPECT_EQ(read_file("MYBEAT.$17"), mine);
  EXPECT_EQ(read_file("GROVIK.$42"), mine);
  EXPECT_EQ(read_file("MYBEAT.$50"), cut(drum, 50 * 37));
  ASSERT_EQ(dsq_load("MYBEAT"), 1);
  EXPECT_EQ(pattern[3].hit_ttl, 2);
}

TEST_F(SaveEdgesTest, TheUsersOwnFilesOfEveryTemporaryNameNeverBlockASave) {
  const Bytes mine = {'m', 'i', 'n', 'e'};
  for (const std::string& name : temp_names("MYBEAT")) write_file(name, mine);
  for (const std::string& name : temp_names("GROVIK")) write_file(name, mine);
  ASSERT_EQ(dsq_save("MYBEAT"), 1) << dsq_file_errmsg();
  ASSERT_EQ(dsq_save_cfg(), 1) << dsq_cfg_errmsg();
  EXPECT_EQ(read_file("MYBEAT.GRV").size(), 2342u);
  EXPECT_EQ(read_file("GROVIK.CFG").size(), 616u);
  EXPECT_EQ(names_in(".").size(), 202u);
  for (const std::string& name : temp_names("MYBEAT")) EXPECT_EQ(read_file(name), mine) << name;
}

TEST_F(SaveEdgesTest, ALeftoverHeldByARunningSaveIsLeftToIt) {
  const Bytes drum = drum_file(beat());
  write_file("MYBEAT.$$$", cut(drum, 94));
  write_file("MYBEAT.$01", cut(drum, 10));
  const HeldFile running("MYBEAT.$$$");
  ASSERT_TRUE(running.locked);
  ASSERT_EQ(dsq_save("MYBEAT"), 1) << dsq_file_errmsg();
  // The held one stays, the stopped one is gone, and this save's own temporary with it.
  EXPECT_EQ(names_in("."), (std::set<std::string>{"GROVIK.CFG", "MYBEAT.GRV", "MYBEAT.$$$"}));
  EXPECT_EQ(read_file("MYBEAT.$$$"), cut(drum, 94));
}

TEST_F(SaveEdgesTest, SavesThroughALinkReplaceTheFileItNamesAndKeepTheLink) {
  fs::create_directories("real/deeper");
  write_file("real/rock.grv", drum_file(beat()));
  fs::create_symlink("real/rock.grv", "ROCK.GRV");               // relative
  fs::create_symlink(fs::absolute("real/rock.grv"), "ABS.GRV");  // absolute
  fs::create_symlink("deeper/new.grv", "real/NEWLINK.GRV");      // relative to its directory
  fs::create_symlink("real/NEWLINK.GRV", "CHAIN.GRV");           // a link to a dangling link
  ASSERT_EQ(dsq_load("ROCK"), 1);
  set_pattern(3, 4, {{0, 16, 38, 100}});
  for (const char* name : {"ROCK", "ABS"}) {
    SCOPED_TRACE(name);
    grvhdr.tempo = name[0] == 'R' ? 150 : 160;
    ASSERT_EQ(dsq_save(name), 1) << dsq_file_errmsg();
    EXPECT_TRUE(fs::is_symlink(std::string(name) + ".GRV"));
    EXPECT_EQ(read_file("real/rock.grv")[52], grvhdr.tempo);
  }
  ASSERT_EQ(dsq_save("CHAIN"), 1) << dsq_file_errmsg();
  EXPECT_TRUE(fs::is_symlink("CHAIN.GRV"));
  EXPECT_TRUE(fs::is_symlink("real/NEWLINK.GRV"));
  EXPECT_EQ(read_file("real/deeper/new.grv"), read_file("real/rock.grv"));
  EXPECT_EQ(names_in("."),
            (std::set<std::string>{"GROVIK.CFG", "ROCK.GRV", "ABS.GRV", "CHAIN.GRV", "real"}));
  EXPECT_EQ(names_in("real"), (std::set<std::string>{"rock.grv", "NEWLINK.GRV", "deeper"}));
  // The settings too; a loop of links is refused and left as it is.
  fs::rename("GROVIK.CFG", "real/shared.cfg");
  fs::create_symlink("real/shared.cfg", "GROVIK.CFG");
  cfg.tracks = 6;
  ASSERT_EQ(dsq_save_cfg(), 1) << dsq_cfg_errmsg();
  EXPECT_TRUE(fs::is_symlink("GROVIK.CFG"));
  EXPECT_EQ(read_file("real/shared.cfg")[92], 6);
  fs::create_symlink("LOOPB.GRV", "LOOPA.GRV");
  fs::create_symlink("LOOPA.GRV", "LOOPB.GRV");
  EXPECT_EQ(dsq_save("LOOPA"), 0);
  EXPECT_TRUE(fs::is_symlink("LOOPA.GRV"));
}

TEST_F(SaveEdgesTest, TheFileReplacedKeepsItsPermissionsAndGroup) {
  write_file("KEEP.GRV", drum_file(beat()));
  for (const fs::perms mode :
       {fs::perms::owner_read | fs::perms::owner_write,
        fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write}) {
    fs::permissions("KEEP.GRV", mode);
    grvhdr.tempo = static_cast<int16_t>(grvhdr.tempo + 1);
    ASSERT_EQ(dsq_save("KEEP"), 1) << dsq_file_errmsg();
    EXPECT_EQ(fs::status("KEEP.GRV").permissions(), mode);
    EXPECT_EQ(read_file("KEEP.GRV")[52], grvhdr.tempo);
  }
  // A group other than the owner's own, where the host lets this user give it.
  gid_t other = 0;
  if (::geteuid() == 0) {
    other = 4242;
  } else {
    gid_t groups[64];
    const int n = ::getgroups(64, groups);
    for (int i = 0; i < n && other == 0; ++i)
      if (groups[i] != ::getegid()) other = groups[i];
  }
  if (other == 0) GTEST_SKIP() << "this user is in no second group";
  // Root may give the owner too.
  const uid_t owner = ::geteuid() == 0 ? 4343 : ::geteuid();
  ASSERT_EQ(::chown("KEEP.GRV", owner, other), 0);
  ASSERT_EQ(dsq_save("KEEP"), 1);
  struct stat st {};
  ASSERT_EQ(::stat("KEEP.GRV", &st), 0);
  EXPECT_EQ(st.st_gid, other);
  EXPECT_EQ(st.st_uid, owner);
}

TEST_F(SaveEdgesTest, ADirectoryThatDoesNotReachTheDiskIsAFailedSave) {
  write_file("KEEP.GRV", drum_file(beat()));
  const std::string dir = dir_.string();
  dos_->watch_syncs([&](const std::string& host) { return host != dir; });
  set_pattern(3, 4, {{0, 16, 38, 100}});
  EXPECT_EQ(dsq_save("KEEP"), 0);
  EXPECT_NE(std::strstr(dsq_file_errmsg(), "directory"), nullptr) << dsq_file_errmsg();
  EXPECT_EQ(dsq_save_cfg(), 0);
  EXPECT_NE(std::strstr(dsq_cfg_errmsg(), "GROVIK.CFG"), nullptr) << dsq_cfg_errmsg();
  // No temporary stays behind; the disk takes it the next time.
  EXPECT_EQ(names_in("."), (std::set<std::string>{"GROVIK.CFG", "KEEP.GRV"}));
  dos_->watch_syncs(nullptr);
  EXPECT_EQ(dsq_save("KEEP"), 1);
  EXPECT_EQ(dsq_save_cfg(), 1);
}
