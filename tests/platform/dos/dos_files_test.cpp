// DOS's file services as a save needs them, and the directory search's wildcards as DOS
// matches them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dir.h"
#include "dos.h"
#include "dosio.h"
#include "pc_fixture.h"

namespace fs = std::filesystem;

namespace {

// The process id and the counter give each test its own directory, also when several test
// processes run at once.
struct DosFiles : ::testing::Test {
  static inline int made = 0;
  fs::path dir = fs::temp_directory_path() /
                 ("gdosf" + std::to_string(::getpid()) + "_" + std::to_string(++made));
  std::unique_ptr<pc::Pc> pc;

  // The directory has to exist before the PC is built, because the PC starts in it. Removing it
  // first clears what an earlier process with the same id may have left. The empty environment
  // keeps the host's variables out.
  DosFiles() {
    fs::remove_all(dir);
    fs::create_directories(dir);
    pc::PcOptions o = pc_test::quiet_options();
    o.environment = std::vector<std::string>{};
    o.start_dir = dir.string();
    pc = std::make_unique<pc::Pc>(nullptr, o);
  }
  // The PC goes first, so that it no longer exists when its current directory is deleted.
  ~DosFiles() override {
    pc.reset();
    fs::remove_all(dir);
  }
  // Writes on the host's side, past DOS, with the name's case kept. The temporary stream closes at
  // the end of the statement, so the content is in the file when this returns.
  void file(const fs::path& p, const std::string& content) {
    std::ofstream(dir / p, std::ios::binary) << content;
  }
};

// The block b carries the search from findfirst to each findnext, so both must get the same one. A
// pattern without a match gives an empty list. Attribute 0 asks for plain files only.
std::vector<std::string> find_all(const char* pattern) {
  std::vector<std::string> names;
  ffblk b;
  for (int r = findfirst(pattern, &b, 0); r == 0; r = findnext(&b)) names.push_back(b.ff_name);
  return names;
}

}  // namespace

TEST_F(DosFiles, AStarEndsItsPartOfThePatternAsInDos) {
  const std::string sixty(60, 'a');
  for (const char* name : {"ab.grv", "axyz.grv", "b.grv", "abc.g", "abc.gxx", "noext"})
    file(name, "");
  file(sixty, "");
  struct Case {
    std::string pattern;
    std::vector<std::string> names;
  };
  // clang-format off
  const std::vector<Case> cases = {
    {"a*b.grv",  {"ab.grv", "axyz.grv"}},  // what follows the star is not looked at
    {"*x.*",     {sixty, "ab.grv", "abc.g", "abc.gxx", "axyz.grv", "b.grv", "noext"}},
    {"abc.g*z",  {"abc.g", "abc.gxx"}},
    {"a?.g?v",   {"ab.grv"}},
    {"?????.*",  {"ab.grv", "abc.g", "abc.gxx", "axyz.grv", "b.grv", "noext"}},
    // Many stars against a long name: one pass, however many there are.
    {"*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", {sixty, "noext"}},
    {sixty.substr(0, 30) + "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", {sixty}},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(find_all(c.pattern.c_str()), c.names) << c.pattern;
}

namespace {

// Reads the host's file directly, so a check does not depend on the DOS calls under test. A file
// that cannot be opened gives the same result as an empty one, so only a comparison with real
// content also proves that the file exists.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

// Each refusal must come back as an error code at once, without changing the host's object or
// using up a handle. Access 3 is none of the three DOS modes and is reported as such even though
// the file exists.
TEST_F(DosFiles, WritingIsRefusedWhereDosRefusesItAndNothingWaits) {
  file("LOCKED.GRV", "old");
  fs::permissions(dir / "LOCKED.GRV", fs::perms::owner_read);
  fs::create_directory(dir / "DIR.GRV");
  fs::create_symlink("/dev/null", dir / "NULL.GRV");
  // Opening a pipe for reading normally blocks until a writer appears, so a missing check would
  // hang the test here instead of failing it.
  ASSERT_EQ(mkfifo((dir / "PIPE.GRV").c_str(), 0644), 0);
  struct Case {
    const char* name;
    int access;
    int error;
  };
  // clang-format off
  const Case cases[] = {
    {"LOCKED.GRV",     DOS_WRONLY, DOSERR_ACCESS_DENIED},  // the read-only attribute
    {"LOCKED.GRV",     DOS_RDWR,   DOSERR_ACCESS_DENIED},
    {"DIR.GRV",        DOS_RDONLY, DOSERR_ACCESS_DENIED},
    {"NULL.GRV",       DOS_RDONLY, DOSERR_ACCESS_DENIED},  // a device
    {"NULL.GRV",       DOS_WRONLY, DOSERR_ACCESS_DENIED},
    {"PIPE.GRV",       DOS_RDONLY, DOSERR_ACCESS_DENIED},  // no writer: opening would wait
    {"PIPE.GRV",       DOS_WRONLY, DOSERR_ACCESS_DENIED},
    {"MISSING.GRV",    DOS_RDONLY, DOSERR_FILE_NOT_FOUND},
    {"NODIR\\A.GRV",   DOS_RDONLY, DOSERR_PATH_NOT_FOUND},
    {"D:\\A.GRV",      DOS_RDONLY, DOSERR_PATH_NOT_FOUND},
    {"LOCKED.GRV",     3,          DOSERR_INVALID_ACCESS},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " access " + std::to_string(c.access));
    EXPECT_EQ(dos_open(c.name, c.access), -1);
    EXPECT_EQ(dos_error(), c.error);
  }
  // Creating would truncate an existing file, so it has to be refused for the same four objects,
  // and deleting them as well.
  for (const char* name : {"LOCKED.GRV", "DIR.GRV", "NULL.GRV", "PIPE.GRV"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dos_creat(name, 0), -1);
    EXPECT_EQ(dos_error(), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_unlink(name), -1);
  }
  // Read-only is read as ever; what was refused is as it was.
  const int h = dos_open("locked.grv", DOS_RDONLY);
  // Handles 0 to 4 are DOS's standard devices; the first file gets 5 or more.
  ASSERT_GE(h, 5);
  EXPECT_EQ(dos_close(h), 0);
  EXPECT_EQ(slurp(dir / "LOCKED.GRV"), "old");
  EXPECT_TRUE(fs::is_directory(dir / "DIR.GRV"));
  EXPECT_TRUE(fs::is_symlink(dir / "NULL.GRV"));
  EXPECT_TRUE(fs::is_fifo(dir / "PIPE.GRV"));
  // A refused open that had kept its handle would show up in this count.
  EXPECT_EQ(pc->dos->open_files(), 0);
}

TEST_F(DosFiles, CreateNewNeverOpensAnExistingName) {
  file("MINE.$$$", "mine");
  // The link points to nothing, so a test that follows links would call the name free, and
  // creating through it would make the file "nowhere" outside the name asked for.
  fs::create_symlink("nowhere", dir / "LINK.$$$");
  for (const char* name : {"MINE.$$$", "mine.$$$", "LINK.$$$"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dos_creatnew(name, 0), -1);
    EXPECT_EQ(dos_error(), DOSERR_FILE_EXISTS);
  }
  EXPECT_EQ(slurp(dir / "MINE.$$$"), "mine");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  const int h = dos_creatnew("NEW.$$$", 0);
  ASSERT_GE(h, 5);
  EXPECT_EQ(dos_write(h, "abc", 3), 3);
  EXPECT_EQ(dos_close(h), 0);
  EXPECT_EQ(slurp(dir / "NEW.$$$"), "abc");
  // A missing directory is told apart from a name already taken.
  EXPECT_EQ(dos_creatnew("NODIR\\NEW.$$$", 0), -1);
  EXPECT_EQ(dos_error(), DOSERR_PATH_NOT_FOUND);
}

TEST_F(DosFiles, CommitWritesAHandleThroughToTheDisk) {
  std::vector<std::string> flushed;
  bool disk_ok = true;
  // The callback gets the host path of what is being flushed, and its result stands for the disk's
  // answer: false makes the flush fail.
  pc->dos->watch_syncs([&](const std::string& host) {
    flushed.push_back(host);
    return disk_ok;
  });
  const int h = dos_creat("OUT.BIN", 0);
  ASSERT_GE(h, 5);
  ASSERT_EQ(dos_write(h, "abcdef", 6), 6);
  EXPECT_EQ(dos_commit(h), 0);
  EXPECT_EQ(flushed, std::vector<std::string>{(dir / "OUT.BIN").string()});
  EXPECT_EQ(slurp(dir / "OUT.BIN"), "abcdef");  // before the close
  disk_ok = false;
  // A failed commit leaves the handle open, so the close below still succeeds.
  EXPECT_EQ(dos_commit(h), -1);
  EXPECT_EQ(dos_error(), DOSERR_WRITE_FAULT);
  EXPECT_EQ(dos_close(h), 0);
  // The same through int 21h 68h: the carry flag and the error code in AX.
  REGS r{};
  r.h.ah = 0x68;
  r.x.bx = static_cast<uint16_t>(h);
  int86(0x21, &r, &r);
  // The handle was closed above, so the interrupt has to refuse it rather than flush.
  EXPECT_EQ(r.x.cflag, 1);
  EXPECT_EQ(r.x.ax, DOSERR_INVALID_HANDLE);
}

TEST_F(DosFiles, RenameRefusesATargetAndReplaceOnlyAFileDosMayWrite) {
  file("A.$$$", "new");
  file("B.GRV", "old");
  file("LOCKED.GRV", "locked");
  fs::permissions(dir / "LOCKED.GRV", fs::perms::owner_read);
  fs::create_directory(dir / "DIR.GRV");
  fs::create_symlink("/dev/null", dir / "NULL.GRV");
  EXPECT_EQ(dos_rename("A.$$$", "B.GRV"), -1);  // DOS's rename never replaces
  EXPECT_EQ(dos_error(), DOSERR_ACCESS_DENIED);
  EXPECT_EQ(slurp(dir / "B.GRV"), "old");
  // A.$$$ must survive each refusal, since the successful replace further down still needs it.
  for (const char* target : {"LOCKED.GRV", "DIR.GRV", "NULL.GRV"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(dos_replace("A.$$$", target), -1);
    EXPECT_EQ(dos_error(), DOSERR_ACCESS_DENIED);
  }
  EXPECT_EQ(dos_replace("NONE.$$$", "B.GRV"), -1);
  EXPECT_EQ(dos_error(), DOSERR_FILE_NOT_FOUND);
  EXPECT_EQ(dos_replace("a.$$$", "b.grv"), 0);  // DOS's case rule on both names
  // The target was given as b.grv, yet the host's spelling B.GRV is the one that holds the new
  // content.
  EXPECT_EQ(slurp(dir / "B.GRV"), "new");
  EXPECT_FALSE(fs::exists(dir / "A.$$$"));
  EXPECT_EQ(dos_rename("B.GRV", "C.GRV"), 0);
  EXPECT_EQ(slurp(dir / "C.GRV"), "new");
  EXPECT_EQ(slurp(dir / "LOCKED.GRV"), "locked");
  EXPECT_TRUE(fs::is_directory(dir / "DIR.GRV"));
  EXPECT_TRUE(fs::is_symlink(dir / "NULL.GRV"));
}

// A reset flushes directories, not files, and only those where DOS itself created or replaced an
// entry. OLD.GRV was put there by the host and does not count.
TEST_F(DosFiles, DiskResetFlushesTheDirectoriesWhoseEntriesChanged) {
  fs::create_directory(dir / "Sub");
  file("Sub/OLD.GRV", "old");
  std::vector<std::string> flushed;
  pc->dos->watch_syncs([&](const std::string& host) {
    flushed.push_back(host);
    return true;
  });
  dos_diskreset();
  EXPECT_TRUE(flushed.empty());  // nothing changed yet
  const int h = dos_creatnew("SUB\\NEW.$$$", 0);
  ASSERT_GE(h, 5);
  ASSERT_EQ(dos_close(h), 0);
  ASSERT_EQ(dos_replace("sub\\new.$$$", "SUB\\OLD.GRV"), 0);
  dos_diskreset();
  // Two changes under two spellings of the directory make one flush, reported under the host's own
  // spelling.
  EXPECT_EQ(flushed, std::vector<std::string>{(dir / "Sub").string()});
  flushed.clear();
  // The reset above emptied the list of changed directories, so a second one has nothing to do.
  dos_diskreset();
  EXPECT_TRUE(flushed.empty());
}
