/*
 * Checks the DOS layer against a real host directory: environment, path translation, file handles,
 * directory search, far memory and the clock. Tests on the fixture lay out host files and then
 * call start, which builds the PC; the DOS calls need that PC and act on its state, such as its
 * current directory and open handles. The clock tests need no files and build their own PC with a
 * fixed or adjustable wall clock.
 */
#include "dos.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "alloc.h"
#include "dir.h"
#include "dosio.h"
#include "dosmem.h"
#include "pc_fixture.h"

namespace fs = std::filesystem;

namespace {

// A scratch directory the PC starts in, with a few files; its name is short, as DOS keeps at
// most 63 characters of current directory.
struct DosTest : ::testing::Test {
  static inline int made = 0;
  fs::path dir = fs::temp_directory_path() /
                 ("gdos" + std::to_string(::getpid()) + "_" + std::to_string(++made));
  std::unique_ptr<pc::Pc> pc;

  // Only the directories are made here. The PC waits for start, so that a test can choose its
  // environment first.
  DosTest() {
    fs::remove_all(dir);
    fs::create_directories(dir / "Sub" / "Deeper");
  }
  ~DosTest() override {
    pc.reset();
    fs::remove_all(dir);
  }
  // The list given here is the PC's whole host environment, not an addition to that of the test
  // process. The data directory is what the default for SOUND is made from.
  void start(std::vector<std::string> env = {}) {
    pc::PcOptions o = pc_test::quiet_options();
    o.environment = std::move(env);
    o.data_dir = "/usr/share/grovik";
    o.start_dir = dir.string();
    pc = std::make_unique<pc::Pc>(nullptr, o);
  }
  void file(const fs::path& p, const std::string& content) {
    std::ofstream(dir / p, std::ios::binary) << content;
  }
};

std::vector<std::string> find_all(const char* pattern, int attrib) {
  std::vector<std::string> names;
  ffblk b;
  for (int r = findfirst(pattern, &b, attrib); r == 0; r = findnext(&b)) names.push_back(b.ff_name);
  return names;
}

}  // namespace

TEST_F(DosTest, EnvironmentHasTheHostsVariablesAndTheTwoDefaults) {
  start({"PATH=/bin", "lower=x", "LOWER=y", "EMPTY="});
  EXPECT_STREQ(dos_getenv("PATH"), "/bin");
  EXPECT_STREQ(dos_getenv("BLASTER"), "A220 I5 D1 T4");
  EXPECT_STREQ(dos_getenv("SOUND"), "C:\\usr\\share\\grovik");
  // Names are in capitals as DOS keeps them; the host's capital one wins.
  EXPECT_STREQ(dos_getenv("LOWER"), "y");
  // The lookup ignores case too, so both spellings reach the one variable that is kept.
  EXPECT_STREQ(dos_getenv("lower"), "y");
  // An empty value counts as not set, so the caller gets null and not an empty string.
  EXPECT_EQ(dos_getenv("EMPTY"), nullptr);
  EXPECT_EQ(dos_getenv("NOPE"), nullptr);
}

// A variable that the host sets to nothing also suppresses the default, which start would
// otherwise supply through the data directory. A value that is not empty replaces the default.
TEST_F(DosTest, AnEmptyHostValueUnsetsAVariableWithoutADefault) {
  start({"SOUND=", "BLASTER=A240 I7 D3 T2"});
  EXPECT_EQ(dos_getenv("SOUND"), nullptr);
  EXPECT_STREQ(dos_getenv("BLASTER"), "A240 I7 D3 T2");
}

// Each part of a path is looked up without regard to case and comes back in the host's spelling. A
// last part that does not exist is kept as written, so that a create uses the caller's spelling.
TEST_F(DosTest, DosPathsNameHostFilesWhateverTheirCase) {
  file("rock.grv", "x");
  file("Sub/Deeper/Kit.drv", "y");
  start();
  struct Case {
    const char* dos;
    fs::path host;
  };
  const Case cases[] = {
      {"ROCK.GRV", dir / "rock.grv"},
      {"rock.grv", dir / "rock.grv"},
      {"sub\\deeper\\KIT.DRV", dir / "Sub" / "Deeper" / "Kit.drv"},
      {"SUB/Deeper/kit.drv", dir / "Sub" / "Deeper" / "Kit.drv"},
      {"sub\\..\\ROCK.GRV", dir / "rock.grv"},
      {"new.grv", dir / "new.grv"},  // kept as written: a file to create
  };
  for (const Case& c : cases) EXPECT_EQ(dos_host_path(c.dos), c.host.string()) << c.dos;
  const std::string absolute = "C:" + (dir / "SUB").string();
  EXPECT_EQ(dos_host_path(absolute.c_str()), (dir / "Sub").string());
  // Going up from the root stays at the root, so surplus ".." parts do no harm.
  EXPECT_EQ(dos_host_path("c:\\..\\..\\"), "/");
  EXPECT_EQ(dos_host_path("D:\\x"), "");  // no such drive
  EXPECT_EQ(pc::Dos::dos_form("/home/me/drums"), "C:\\home\\me\\drums");
}

TEST_F(DosTest, FilesAreReadWrittenAndMeasuredByHandle) {
  start();
  const int h = dos_creat("OUT.BIN", 0);
  ASSERT_GE(h, 5);
  EXPECT_EQ(dos_write(h, "abcdef", 6), 6);
  EXPECT_EQ(filelength(h), 6);
  EXPECT_EQ(dos_lseek(h, 2, 0), 2);
  char buf[8] = {};
  // Six bytes were written and the position is 2, so a read of 8 returns the 4 that remain. The
  // zeroed buffer ends the string for the comparison below.
  EXPECT_EQ(dos_read(h, buf, 8), 4);
  EXPECT_STREQ(buf, "cdef");
  EXPECT_EQ(dos_close(h), 0);
  // A closed handle is invalid at once, for a second close as well as for a read.
  EXPECT_EQ(dos_close(h), -1);
  EXPECT_EQ(dos_read(h, buf, 1), -1);
  // Created as written, opened in any case.
  EXPECT_TRUE(fs::exists(dir / "OUT.BIN"));
  const int r = dos_open("out.bin", DOS_RDONLY);
  ASSERT_GE(r, 5);
  EXPECT_EQ(dos_write(r, "zz", 2), -1);  // read-only handle
  EXPECT_EQ(dos_read(r, buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(dos_close(r), 0);
  EXPECT_EQ(dos_open("missing.bin", DOS_RDONLY), -1);
  EXPECT_EQ(dos_open("SUB", DOS_RDONLY), -1);  // a directory is no file
  EXPECT_EQ(dos_creat("SUB", 0), -1);
}

// DOS gives a program 20 handles and 5 are taken by the standard devices, which leaves 15. Opening
// the same file again takes a new handle each time.
TEST_F(DosTest, HandlesRunOutAtFifteenOpenFiles) {
  file("a", "1");
  start();
  std::vector<int> open;
  open.reserve(15);
  for (int i = 0; i < 15; ++i) open.push_back(dos_open("A", DOS_RDONLY));
  for (int h : open) EXPECT_GE(h, 5);
  EXPECT_EQ(dos_open("A", DOS_RDONLY), -1);
  EXPECT_EQ(dos_close(open[3]), 0);
  // The only free handle is the one just closed, so it has to be given out again.
  EXPECT_EQ(dos_open("A", DOS_RDONLY), open[3]);
}

// Names are sorted by byte value, so capitals come before small letters: A.GRV, Sub, b.grv. The
// attribute adds to the plain files and does not filter them: FA_DIREC lists directories as well,
// and hidden names appear only with FA_HIDDEN. A star without a dot matches only names that have
// no extension.
TEST_F(DosTest, FindListsMatchesInByteOrderWithDotsFirst) {
  file("b.grv", "bb");
  file("A.GRV", "a");
  file("rock.grv", "rock");
  file("notes.txt", "");
  file("noext", "");
  file(".hidden", "");
  start();
  struct Case {
    const char* pattern;
    int attrib;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"*.GRV", 0, {"A.GRV", "b.grv", "rock.grv"}},
      {"*.*", FA_DIREC, {".", "..", "A.GRV", "Sub", "b.grv", "noext", "notes.txt", "rock.grv"}},
      {"*.*", 0, {"A.GRV", "b.grv", "noext", "notes.txt", "rock.grv"}},
      {"*", 0, {"noext"}},
      {"?.grv", 0, {"A.GRV", "b.grv"}},
      {"R???.G?V", 0, {"rock.grv"}},
      {"*.hidden", FA_HIDDEN, {".hidden"}},
      {"SUB\\*.*", FA_DIREC, {".", "..", "Deeper"}},
      {"nothing*", FA_DIREC, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(find_all(c.pattern, c.attrib), c.names) << c.pattern;

  ffblk b;
  ASSERT_EQ(findfirst("ROCK.GRV", &b, 0), 0);
  EXPECT_EQ(b.ff_fsize, 4);
  EXPECT_EQ(b.ff_attrib & FA_DIREC, 0);
  // A pattern without wildcards has one match, so the search ends here.
  EXPECT_EQ(findnext(&b), -1);
  ASSERT_EQ(findfirst("sub", &b, FA_DIREC), 0);
  EXPECT_EQ(b.ff_attrib & FA_DIREC, FA_DIREC);
  EXPECT_EQ(findfirst("D:\\*.*", &b, FA_DIREC), -1);
}

// Looking at the first entry is enough, because the dot entries would be listed before the others.
TEST_F(DosTest, TheRootHasNoDotEntries) {
  start();
  ffblk b;
  ASSERT_EQ(findfirst("C:\\*.*", &b, FA_DIREC), 0);
  EXPECT_STRNE(b.ff_name, ".");
  EXPECT_STRNE(b.ff_name, "..");
}

TEST_F(DosTest, CurrentDriveAndDirectoryInDosForm) {
  start();
  // Drives count from 0 here, so 2 is C:. In getcurdir 0 means the current drive and counting
  // starts at 1, so C: is 3.
  EXPECT_EQ(getdisk(), 2);
  char cur[MAXDIR];
  ASSERT_EQ(getcurdir(0, cur), 0);
  // DOS reports the directory without drive or leading backslash, so the host's first slash is
  // dropped.
  std::string expected = dir.string().substr(1);
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(std::string(cur), expected);
  EXPECT_EQ(getcurdir(1, cur), -1);  // A: is not there
  ASSERT_EQ(dos_chdir("sub\\DEEPER"), 0);
  ASSERT_EQ(getcurdir(3, cur), 0);
  // The directory is reported in the host's spelling, not in the one passed to dos_chdir.
  EXPECT_EQ(std::string(cur), expected + "\\Sub\\Deeper");
  EXPECT_EQ(fs::current_path() == dir / "Sub" / "Deeper", false);  // the host's stays
  EXPECT_EQ(dos_chdir("nowhere"), -1);
}

TEST_F(DosTest, ADirectoryTooDeepForDosIsRefusedNotOverrun) {
  fs::path deep = dir;
  // Eight parts of ten letters and a separator add 88 characters, well over the 63 that DOS
  // allows.
  for (int i = 0; i < 8; ++i) deep /= "abcdefghij";
  fs::create_directories(deep);
  pc::PcOptions o = pc_test::quiet_options();
  o.environment = std::vector<std::string>{};
  o.start_dir = deep.string();
  pc = std::make_unique<pc::Pc>(nullptr, o);
  char cur[MAXDIR + 8];
  // The fill shows how much is written: after the refusal only the first byte has changed, to an
  // empty string.
  std::memset(cur, 'x', sizeof cur);
  EXPECT_EQ(getcurdir(0, cur), -1);
  EXPECT_EQ(cur[0], '\0');
  EXPECT_EQ(cur[1], 'x');
}

TEST_F(DosTest, FarMemoryIsParagraphAlignedAndReused) {
  start();
  void* a = farmalloc(100);
  void* b = farmalloc(1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(FP_OFF(a), 0);
  EXPECT_EQ(FP_OFF(b), 0);
  // Blocks are rounded up to 16 bytes and lie back to back: 100 becomes 112, with no gap for a
  // header.
  EXPECT_EQ(pc_physical(b) - pc_physical(a), 112u);
  EXPECT_GE(pc_physical(a), PC_FAR_BASE);
  farfree(a);
  // The freed hole of 112 bytes is the first that fits. The new block takes 64 of them and leaves
  // 48 behind it.
  EXPECT_EQ(farmalloc(50), a);  // first fit
  EXPECT_EQ(farmalloc(0), nullptr);
  EXPECT_EQ(farmalloc(PC_FAR_END), nullptr);
  // This is the largest single free block, not the sum of all, so one request can take it whole.
  const unsigned long left = farcoreleft();
  void* rest = farmalloc(left);
  ASSERT_NE(rest, nullptr);
  EXPECT_TRUE(pc_in_memory(rest, left));
  EXPECT_LE(pc_physical(rest) + left, PC_FAR_END);
  // What is left is the 48 bytes behind the reused block.
  EXPECT_EQ(farcoreleft(), 48u);
  // 49 bytes would need 64 after rounding, while 48 fill the hole exactly.
  EXPECT_EQ(farmalloc(49), nullptr);
  EXPECT_NE(farmalloc(48), nullptr);
}

TEST(DosClock, SettingDateAndTimeMovesOnlyThePcsClock) {
  pc::LocalCentis wall = pc::from_civil(pc::CivilTime{1994, 3, 7, 13, 45, 10, 25, 0});
  pc::PcOptions o = pc_test::quiet_options();
  o.environment = std::vector<std::string>{};
  // The PC reads the variable through this function whenever it needs the time, so the test moves
  // the clock by changing wall, in hundredths of a second.
  o.wall_clock = [&wall] { return wall; };
  pc::Pc pc(nullptr, o);

  struct date d {};
  struct time t {};
  getdate(&d);
  gettime(&t);
  EXPECT_EQ(d.da_year, 1994);
  EXPECT_EQ(d.da_mon, 3);
  EXPECT_EQ(d.da_day, 7);
  EXPECT_EQ(t.ti_hour, 13);
  EXPECT_EQ(t.ti_min, 45);
  EXPECT_EQ(t.ti_sec, 10);
  EXPECT_EQ(t.ti_hund, 25);

  // The fields run minutes, hours, hundredths, seconds; in the date below the day comes before the
  // month, so it is 12 February.
  t = {30, 8, 0, 0};  // 08:30:00.00
  settime(&t);
  d = {2001, 12, 2};
  setdate(&d);
  wall += 100 * 60;  // a minute passes on the wall
  getdate(&d);
  gettime(&t);
  EXPECT_EQ(d.da_year, 2001);
  EXPECT_EQ(d.da_mon, 2);
  EXPECT_EQ(d.da_day, 12);
  // Setting the time shifts the PC's clock against the wall clock and does not stop it: 08:30 plus
  // the minute that passed is 08:31.
  EXPECT_EQ(t.ti_hour, 8);
  EXPECT_EQ(t.ti_min, 31);
  // The CMOS clock still reads the wall clock.
  REGS r{};
  r.h.ah = 2;
  int86(0x1A, &r, &r);
  // The digits are packed BCD, so 13:46 reads as 13h and 46h.
  EXPECT_EQ(r.h.ch, 0x13);
  EXPECT_EQ(r.h.cl, 0x46);

  // Impossible values are refused.
  struct date bad {
    2001, 30, 2
  };
  // 30 February and minute 61 must leave the clock as it was, which the two checks at the end
  // confirm.
  setdate(&bad);
  struct time bad_t {
    61, 8, 0, 0
  };
  settime(&bad_t);
  getdate(&d);
  gettime(&t);
  EXPECT_EQ(d.da_day, 12);
  EXPECT_EQ(t.ti_min, 31);
}

TEST(CmosClock, ReadsTheWallClockInPackedBcd) {
  pc::PcOptions o = pc_test::quiet_options();
  o.environment = std::vector<std::string>{};
  pc::Pc pc(nullptr, o);
  REGS r{};
  r.h.ah = 2;
  int86(0x1A, &r, &r);
  EXPECT_EQ(r.x.cflag, 0);
  EXPECT_EQ(r.h.ch, 0x13);
  EXPECT_EQ(r.h.cl, 0x45);
  EXPECT_EQ(r.h.dh, 0x10);
  // Clearing the registers keeps values of the previous call from passing for results of the next.
  r = {};
  r.h.ah = 4;
  int86(0x1A, &r, &r);
  EXPECT_EQ(r.h.ch, 0x19);
  EXPECT_EQ(r.h.cl, 0x94);
  EXPECT_EQ(r.h.dh, 0x03);
  EXPECT_EQ(r.h.dl, 0x07);
  r = {};
  r.h.ah = 3;  // setting the clock: refused
  int86(0x1A, &r, &r);
  EXPECT_EQ(r.x.cflag, 1);
  // The same through the chip's ports.
  outportb(0x70, 0x80 | 0x09);  // NMI bit set: still the year
  EXPECT_EQ(inportb(0x71), 0x94);
  outportb(0x70, 0x06);
  // The chip counts weekdays from Sunday as 1.
  EXPECT_EQ(inportb(0x71), 0x02);  // Monday
  outportb(0x70, 0x00);
  outportb(0x71, 0x55);  // the clock is not set from the PC
  // The seconds still read 10, so the write of 55h was dropped.
  EXPECT_EQ(inportb(0x71), 0x10);
}
