// grvtool's inputs and outputs at their edges: drum files read where they are, outputs whole
// or not at all on a full disk, a killed render that leaves nothing, the reason of a failed write.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "e2e_run.h"
#include "small_disk.h"

// Runs the command-line program in a fresh directory per test and judges it by exit status, error
// text and the files it leaves. Where old files must survive, a test makes good ones, snapshots
// them with files_in, provokes a failure and compares again, so a damaged old file and a stray new
// one both show. Failures come from oversized input, SIGKILL, a file size limit, a nearly full
// disk, /dev/full and unusable output names. The killed render is spawned directly instead of
// through grvtool(), because the test needs its process id, and environ is what it hands on.
extern char** environ;

namespace e2e {
namespace {

// Names and contents in one ordered map, so a single == between two snapshots finds a changed
// byte, a missing file and a leftover temporary file alike. It does not descend into
// subdirectories.
std::map<std::string, std::vector<uint8_t>> files_in(const fs::path& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& e : fs::directory_iterator(dir))
    files[e.path().filename()] = read_file(e.path());
  return files;
}

std::vector<uint8_t> beat() {
  return make_grv("Beat", 120, {{"REST", 4, {}}, {"One", 4, {{0, 35, 127}, {8, 38, 100}}}},
                  {{0, 1}});
}

using test_disk::SmallDisk;

TEST(Outputs, DrumFilesAreReadWhereTheyAreAndFarLargerOnesRefusedAtOnce) {
  const RunDir dir;
  // A good drum file with bytes behind its song, and nowhere to copy it to.
  std::vector<uint8_t> tailed = beat();
  // The padding makes the file over 300,000 bytes long while the song at its front stays intact,
  // so both commands below must succeed in spite of it.
  tailed.resize(tailed.size() + 300000, 0x55);
  write_file(dir / "tailed.grv", tailed);
  // TMPDIR names a directory that is never created, so a command that first copied its input to a
  // temporary file there would fail.
  const std::map<std::string, std::string> no_tmp = {{"TMPDIR", (dir / "none").string()}};
  const Outcome info = grvtool(dir.path(), {"info", "tailed.grv"}, no_tmp);
  EXPECT_EQ(info.status, 0) << info.errors;
  EXPECT_NE(info.output.find("name: \"Beat\""), std::string::npos) << info.output;
  const Outcome midi = grvtool(dir.path(), {"midi", "tailed.grv", "t.mid"}, no_tmp);
  EXPECT_EQ(midi.status, 0) << midi.errors;
  // Far larger than a drum file can be: refused before it is read, with its size.
  {
    std::ofstream big(dir / "big.grv", std::ios::binary);
    big.write(reinterpret_cast<const char*>(tailed.data()), 200);
    // Seeking to 3 * 2^30 = 3,221,225,472 and writing one byte gives a size of 3,221,225,473, the
    // number expected in the message. Where the file system supports holes, next to no disk space
    // is used.
    big.seekp(3L << 30);
    big.put('\0');
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{"info", "big.grv"},
                                               {"render", "big.grv", "b.wav"},
                                               {"midi", "big.grv", "b.mid"},
                                               {"grid", "big.grv"}}) {
    SCOPED_TRACE(args[0]);
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = grvtool(dir.path(), args);
    // A generous bound: it is there to catch a command that works through the 3 GB before
    // refusing, not to measure speed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.errors.find("big.grv: 3221225473 bytes, far more than a drum file holds"),
              std::string::npos)
        << o.errors;
  }
  EXPECT_FALSE(fs::exists(dir / "b.wav"));
  EXPECT_FALSE(fs::exists(dir / "b.mid"));
}

TEST(Outputs, AKilledRenderLeavesNothingBehind) {
  const RunDir dir;
  write_file(dir / "OUT.wav", {'o', 'l', 'd'});
  // Taken once for both renders: the first must leave the directory as it was, so the same
  // snapshot holds for the second.
  const auto before = files_in(dir.path());
  // The faithful render and the studio one, each minutes of sound.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--loops", "1000"},
        {"--loops", "150", "--rate", "48000", "--format", "f32"}}) {
    std::vector<std::string> args = {GRVTOOL_EXE, "render", "builtin:intro", "OUT.wav"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    // argv points into the strings of args, so args must not be changed or destroyed between here
    // and the spawn. The null pointer after the last one is how the child finds the end of the
    // list.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Changes directory in the child alone, so the relative OUT.wav lands in the run directory
    // while the test process stays where it is.
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    pid_t pid = 0;
    // posix_spawn returns the error number itself rather than setting errno, so 0 is the success
    // value to compare with.
    ASSERT_EQ(posix_spawn(&pid, GRVTOOL_EXE, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The wait has to be long enough for the render to be under way and short enough that it has
    // not finished; the loop counts above give it minutes of sound to work on.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ::kill(pid, SIGKILL);
    int status = 0;
    // Waiting reaps the child and makes sure it is gone before the directory is listed.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Without this check a render that had already ended by itself would go unnoticed, and the
    // comparison below would say nothing about being killed.
    EXPECT_TRUE(WIFSIGNALED(status)) << "the render ended before it could be killed";
    EXPECT_EQ(files_in(dir.path()), before);
  }
}

TEST(Outputs, KitAndScreensOnAFullDiskLeaveTheGoodFilesThatWereThere) {
  const RunDir dir;
  ASSERT_EQ(grvtool(dir.path(), {"kit", "kit"}).status, 0);
  ASSERT_EQ(grvtool(dir.path(), {"screens", "shots"}).status, 0);
  const auto kit = files_in(dir / "kit");
  const auto shots = files_in(dir / "shots");
  // Guards the comparisons below: two empty snapshots would be equal and prove nothing.
  ASSERT_GT(kit.size(), 10u);
  ASSERT_EQ(shots.size(), 5u);
  // Files may grow to 4 KB: every picture and most instruments are larger.
  const Outcome k = grvtool_limited(dir.path(), {"kit", "kit"}, 8);
  EXPECT_EQ(k.status, 1);
  EXPECT_NE(k.errors.find(": cannot write: File too large"), std::string::npos) << k.errors;
  EXPECT_EQ(files_in(dir / "kit"), kit);
  const Outcome s = grvtool_limited(dir.path(), {"screens", "shots"}, 8);
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(files_in(dir / "shots"), shots);
  // A disk that is really full: the good files take all but 16 KB of it.
  long room = 16 * 1024;
  // Each file is charged in whole 4,096-byte blocks: 5,000 bytes count as (5000 + 4095) / 4096 = 2
  // blocks, or 8,192 bytes. Summing the plain sizes would make the disk too small for the copy.
  for (const auto& [name, bytes] : kit)
    room += (static_cast<long>(bytes.size()) + 4095) / 4096 * 4096;
  // Declared after dir, so it is destroyed before the run directory that contains its mount point.
  // If mounting fails the rest is skipped, but the size limit checks above have already run.
  const SmallDisk disk(dir / "small", room);
  if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here";
  // The target directory exists already, so the files land directly in it under their own names,
  // where the next kit command has to replace them.
  fs::copy(dir / "kit", dir / "small");
  const auto full = files_in(dir / "small");
  const Outcome f = grvtool(dir.path(), {"kit", "small"});
  EXPECT_EQ(f.status, 1);
  EXPECT_NE(f.errors.find("No space left on device"), std::string::npos) << f.errors;
  EXPECT_EQ(files_in(dir / "small"), full);
}

TEST(Outputs, CompileAndBuiltinSayWhyAWriteFailed) {
  const RunDir dir;
  ASSERT_EQ(grvtool(dir.path(), {"builtin", "intro", "intro.grv"}).status, 0);
  const Outcome g = grvtool(dir.path(), {"grid", "intro.grv"});
  ASSERT_EQ(g.status, 0);
  // Feeding grid's own output back gives compile a valid source, so a failure below comes from the
  // output name and not from the input.
  write_file(dir / "intro.grid", std::vector<uint8_t>(g.output.begin(), g.output.end()));
  // No device here: a command that wrongly renamed over one would replace it.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  // The output name is also the start of the expected message, as in "pipe: cannot write: not a
  // regular file".
  struct Case {
    std::string out, reason;
  };
  for (const Case& c : {Case{"none/x.grv", "No such file or directory"},
                        Case{"pipe", "not a regular file"}, Case{".", "is a directory"}}) {
    SCOPED_TRACE(c.out);
    const Outcome b = grvtool(dir.path(), {"builtin", "intro", c.out});
    EXPECT_EQ(b.status, 1);
    EXPECT_NE(b.errors.find(c.out + ": cannot write: " + c.reason), std::string::npos) << b.errors;
    const Outcome k = grvtool(dir.path(), {"compile", "intro.grid", c.out});
    EXPECT_EQ(k.status, 1);
    EXPECT_NE(k.errors.find(c.out + ": cannot write: " + c.reason), std::string::npos) << k.errors;
  }
}

// 4294967391 is 2^32 + 95 and 4294967331 is 2^32 + 35, so a reader that wrapped at 32 bits would
// take them for an ordinary volume and key. The 23-digit number overflows 64 bits too.
TEST(Outputs, CompileRefusesNumbersPastTheirRangeWithLineAndColumn) {
  const RunDir dir;
  struct Case {
    std::string row, error;
  };
  for (const Case& c : {
           Case{"35 Bass |x...|....|....|....| 4294967391", "g.grid:4:31: volume 4294967391"},
           Case{"4294967331 Bass |x...|....|....|....|", "g.grid:4:1: key 4294967331"},
           Case{"35 Bass |x...|....|....|....| 99999999999999999999999",
                "g.grid:4:31: volume 99999999999999999999999"},
           Case{"35 Bass |x...|....|....|....| -1", "g.grid:4:31: volume -1"},
       }) {
    SCOPED_TRACE(c.row);
    const std::string src = "program \"T\"\ntempo 120\npattern 1 \"A\" 4\n" + c.row + "\n";
    write_file(dir / "g.grid", std::vector<uint8_t>(src.begin(), src.end()));
    const Outcome o = grvtool(dir.path(), {"compile", "g.grid", "g.grv"});
    EXPECT_EQ(o.status, 1);
    // Adding " outside" right after the number makes sure it is quoted with its last digit, not
    // cut short or wrapped.
    EXPECT_NE(o.errors.find(c.error + " outside"), std::string::npos) << o.errors;
    EXPECT_FALSE(fs::exists(dir / "g.grv"));
  }
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

TEST(Outputs, PlayWithACaptureThatCannotBeWrittenFails) {
  const RunDir dir;
  write_file(dir / "s.txt", {'w', 'a', 'i', 't', ' ', '3', '0', '0', '0', '\n'});
  // The control run: the same script and pattern with a writable capture must succeed, so that the
  // failure below can be put down to the capture alone.
  const Outcome ok = grvtool(dir.path(), {"play", "builtin:intro", "--pattern", "1"},
                             {{"GROVIK_SCRIPT", "s.txt"}, {"GROVIK_CAPTURE", "c.wav"}});
  EXPECT_EQ(ok.status, 0) << ok.errors;
  // /dev/full can be opened, but writes to it fail with "No space left on device", so the error
  // has to be noticed while writing or closing.
  const Outcome full = grvtool(dir.path(), {"play", "builtin:intro", "--pattern", "1"},
                               {{"GROVIK_SCRIPT", "s.txt"}, {"GROVIK_CAPTURE", "/dev/full"}});
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.errors.find("GROVIK_CAPTURE: cannot write /dev/full: No space left on device"),
            std::string::npos)
      << full.errors;
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

TEST(Outputs, AnOutputThroughALinkGoesWhereItPointsAndKeepsTheLink) {
  const RunDir dir;
  fs::create_directory(dir / "store");
  // The link's target is relative, so it is resolved from the directory that holds the link.
  fs::create_symlink("store/intro.grv", dir / "link.grv");  // nothing there yet
  ASSERT_EQ(grvtool(dir.path(), {"builtin", "intro", "link.grv"}).status, 0);
  // An output renamed over the link itself would turn link.grv into a regular file and fail here.
  EXPECT_TRUE(fs::is_symlink(dir / "link.grv"));
  EXPECT_EQ(fs::file_size(dir / "store" / "intro.grv"), 6026u);
  // Narrows the mode to owner read and write, so the check after the second write can tell a kept
  // mode from a newly chosen one.
  fs::permissions(dir / "store" / "intro.grv", fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(grvtool(dir.path(), {"builtin", "bye", "link.grv"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "link.grv"));
  // The two built-in programs differ in size, 6,026 and 3,008 bytes, so the new size shows that
  // the second write reached the target and left no tail of the first.
  EXPECT_EQ(fs::file_size(dir / "store" / "intro.grv"), 3008u);
  EXPECT_EQ(fs::status(dir / "store" / "intro.grv").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // One file in the store means no temporary file was left beside the target.
  EXPECT_EQ(files_in(dir / "store").size(), 1u);
}

}  // namespace
}  // namespace e2e
