// A run at its edges: scripts that are no script, a capture or settings file that cannot be
// written, leftovers of stopped saves, saves through a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "grovik_run.h"
#include "small_disk.h"

namespace app_test {
namespace {

class RunEdges : public GrovikTest {};

constexpr int SAVE = 6, QUIT = 10;

using test_disk::SmallDisk;

TEST_F(RunEdges, AScriptThatIsNoScriptIsRefusedAtOnce) {
  const fs::path dir = fresh_dir();
  fs::create_directory(dir / "adir");
  ASSERT_EQ(::mkfifo((dir / "apipe").c_str(), 0644), 0);
  {
    // Larger than any script: blank lines past 16 MiB, held sparse on the disk.
    std::ofstream big(dir / "big.txt");
    big.seekp((16 << 20) + 1);
    big << '\n';
  }
  for (const std::string& script :
       {std::string("adir"), std::string("apipe"), std::string("big.txt"), std::string("/dev/zero"),
        std::string("/dev/null")}) {
    SCOPED_TRACE(script);
    RunOptions o;
    o.script = script;
    o.timeout_s = 20;
    const Outcome r = run_grovik(Script{}, o, dir);
    EXPECT_EQ(r.status, 2) << r.errors;
    EXPECT_NE(r.errors.find("GROVIK_SCRIPT"), std::string::npos) << r.errors;
    EXPECT_FALSE(r.has("GROVIK.CFG"));  // refused before the program started
  }
}

TEST_F(RunEdges, ACaptureThatCannotBeWrittenFailsTheRunWithItsReason) {
  Script s;
  s.key("Enter").wait(3000).key("Escape").wait(500).key("Escape");
  RunOptions o;
  o.capture = true;
  o.capture_file = "/dev/full";
  const Outcome full = run_grovik(s, o);
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.errors.find("GROVIK_CAPTURE: cannot write /dev/full: No space left on device"),
            std::string::npos)
      << full.errors;
  // A named pipe that nobody reads: refused at once, never waited for.
  const fs::path piped = fresh_dir();
  ASSERT_EQ(::mkfifo((piped / "capture.wav").c_str(), 0644), 0);
  o.capture_file = "capture.wav";
  o.timeout_s = 20;
  const Outcome pipe = run_grovik(s, o, piped);
  EXPECT_EQ(pipe.status, 2);
  EXPECT_NE(pipe.errors.find("GROVIK_CAPTURE: cannot create capture.wav"), std::string::npos)
      << pipe.errors;
  // A disk that fills while the run plays: 3 s of sound are 60 KB.
  const fs::path dir = fresh_dir();
  const SmallDisk disk(dir / "small", 24 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "no small file system can be mounted here";
  o.capture_file = (dir / "small" / "capture.wav").string();
  const Outcome filled = run_grovik(s, o, dir);
  EXPECT_EQ(filled.status, 1);
  EXPECT_NE(filled.errors.find("No space left on device"), std::string::npos) << filled.errors;
  // The same run with room for it ends well.
  o.capture_file = "capture.wav";
  EXPECT_EQ(run_grovik(s, o, dir).status, 0);
}

TEST_F(RunEdges, SettingsThatCannotBeWrittenAreSaidAtExitAndLeftoversNeverBlockThem) {
  Script s;
  s.key("Enter").wait(200).key("Escape").wait(200).key("Escape");
  const fs::path dir = fresh_dir();
  const Outcome first = run_grovik(s, {}, dir);
  ASSERT_EQ(first.status, 0);
  const std::vector<uint8_t> settings = first.bytes("GROVIK.CFG");
  ASSERT_EQ(settings.size(), 616u);
  // Leftovers of settings saves that were stopped, under every name a save could take.
  for (int n = 0; n < 100; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, n == 0 ? "GROVIK.$$$" : "GROVIK.$%02d", n);
    write_file(dir / name, std::vector<uint8_t>(settings.begin(), settings.begin() + n * 6));
  }
  fs::remove(dir / "GROVIK.CFG");
  const Outcome r = run_grovik(s, {}, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.bytes("GROVIK.CFG"), settings);
  EXPECT_EQ(r.errors, "");
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_NE(e.path().extension().string().substr(0, 2), ".$") << e.path();
  // Settings DOS may not write: the program goes on as it always did, the command says so.
  fs::permissions(dir / "GROVIK.CFG", fs::perms::owner_read);
  const Outcome refused = run_grovik(s, {}, dir);
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.output, "");
  EXPECT_NE(refused.errors.find("grovik: settings not saved: cannot create GROVIK.CFG"),
            std::string::npos)
      << refused.errors;
}

TEST_F(RunEdges, ASaveThroughALinkKeepsTheLinkAndThePermissions) {
  const fs::path dir = fresh_dir();
  fs::create_directory(dir / "store");
  write_file(dir / "store" / "rock.grv",
             make_grv("Rocking", 120, {{1, TestPattern{"Heavy", 4, {{0, 35, 127}}}}}, {1}));
  fs::permissions(dir / "store" / "rock.grv", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("store/rock.grv", dir / "ROCK.GRV");
  struct stat before {};
  ASSERT_EQ(::stat((dir / "store" / "rock.grv").c_str(), &before), 0);
  Script s = on_main_screen();
  s.click(window_cell(2, 0)).wait(200);
  s.click(main_button(SAVE)).key("Enter").wait(200).shot("saved");
  s.click(main_button(QUIT)).wait(200);
  const Outcome r = run_grovik(s, {}, dir);
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.shot("saved").message(), "Program saved");
  EXPECT_TRUE(fs::is_symlink(dir / "ROCK.GRV"));
  // A new file in the old one's place, beside it, not over the link.
  struct stat after {};
  ASSERT_EQ(::stat((dir / "store" / "rock.grv").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_TRUE(parse_grv(r.bytes("store/rock.grv")).ok);
  EXPECT_EQ(fs::status(dir / "store" / "rock.grv").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::set<fs::path>(fs::directory_iterator(dir / "store"), {}),
            std::set<fs::path>{dir / "store" / "rock.grv"});
}

}  // namespace
}  // namespace app_test
