// make deb's package: complete as dpkg-deb shows it, then installed on this machine with apt-get
// (its dependencies as it lists them), run with a script as the build tree's program runs, and
// purged, leaving the machine's packages as they were. One such run at a time on a machine, and
// never over a grovik the machine had before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "run.h"

namespace install_test {
namespace {

const char* const INTRO_SCRIPT = "wait 3000\nshot intro.png\n";
// Held while a run installs the package; a run cut short leaves the mark behind, so that the next
// one knows the grovik it finds is its own.
const char* const LOCK_FILE = "/run/lock/grovik-package-test.lock";
const char* const MARK_FILE = "/var/tmp/grovik-package-test.installed";

// The package made from the build tree into `dir`; empty when CPack failed.
fs::path make_package(const fs::path& dir) {
  const Outcome o =
      run(dir, CPACK_EXE,
          {"--config", (fs::path(BUILD_DIR) / "CPackConfig.cmake").string(), "-B", dir.string()});
  EXPECT_EQ(o.status, 0) << o.output << o.errors;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".deb") return entry.path();
  }
  ADD_FAILURE() << "no package in " << dir << "\n" << o.output;
  return {};
}

std::set<std::string> lines(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.insert(line);
  }
  return out;
}

// The control file's field as dpkg-deb --info shows it (" Name: value"), its continuation lines
// ("  more") joined with line ends.
std::string field(const std::string& info, const std::string& name) {
  std::string value;
  bool in = false;
  for (const std::string& line : split_lines(info)) {
    if (line.rfind(" " + name + ": ", 0) == 0) {
      value = line.substr(name.size() + 3);
      in = true;
    } else if (in && line.rfind("  ", 0) == 0) {
      value += "\n" + line.substr(2);
    } else {
      in = false;
    }
  }
  return value;
}

class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    deb_ = make_package(dir_.path());
    ASSERT_FALSE(deb_.empty());
  }
  TempDir dir_{"package"};
  fs::path deb_;
};

TEST_F(Package, ShowsItsNameVersionDependenciesAndDescriptions) {
  const Outcome o = run(dir_.path(), "dpkg-deb", {"--info", deb_.string()});
  ASSERT_EQ(o.status, 0) << o.errors;
  const std::string info = "\n" + o.output;
  EXPECT_EQ(field(info, "Package"), "grovik");
  EXPECT_EQ(field(info, "Version"), GROVIK_VERSION);
  EXPECT_EQ(field(info, "Section"), "sound");
  // A name and an address (GROVIK_MAINTAINER).
  const std::string maintainer = field(info, "Maintainer");
  EXPECT_NE(maintainer.find(" <"), std::string::npos) << maintainer;
  EXPECT_EQ(maintainer.back(), '>') << maintainer;
  EXPECT_FALSE(field(info, "Architecture").empty());
  // What the commands link, as dpkg-shlibdeps finds it, with versions.
  const std::string depends = field(info, "Depends");
  for (const char* library : {"libc6 (>=", "libstdc++6 (>=", "libsdl2-2.0-0 (>=", "libpng16-16"}) {
    EXPECT_TRUE(holds(depends, library)) << library << " missing from: " << depends;
  }
  const std::string description = field(info, "Description");
  const std::size_t newline = description.find('\n');
  ASSERT_NE(newline, std::string::npos) << "no long description: " << description;
  EXPECT_LE(newline, 80u) << "the short description is too long";
  EXPECT_GT(description.size() - newline, 200u) << "the long description is short";
}

// Lintian's errors and warnings (a maintainer without an address, no changelog, ldconfig called
// for a private module, ...) are faults of the package; its informational and pedantic tags
// (the hardening flags and sections of a RelWithDebInfo build) are not counted.
TEST_F(Package, LintianFindsNoErrorsOrWarnings) {
  const Outcome o = run(dir_.path(), "lintian", {"--tag-display-limit", "0", deb_.string()});
  std::string faults;
  for (const std::string& line : split_lines(o.output + o.errors)) {
    if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) faults += line + "\n";
  }
  EXPECT_EQ(faults, "");
  EXPECT_EQ(o.status, 0) << o.output << o.errors;
}

// The package holds exactly what make install installs under /usr.
TEST_F(Package, HoldsEveryFileOfTheInstall) {
  const Outcome o = run(dir_.path(), "dpkg-deb", {"--contents", deb_.string()});
  ASSERT_EQ(o.status, 0) << o.errors;
  std::set<std::string> packaged;
  for (const std::string& line : lines(o.output)) {
    if (line[0] == 'd') continue;  // directories
    packaged.insert(line.substr(line.find("./") + 1));
  }
  TempDir stage("stage");
  ASSERT_EQ(run(stage.path(), CMAKE_EXE, {"--install", BUILD_DIR, "--prefix", "/usr"},
                {{"DESTDIR", (stage / "root").string()}})
                .status,
            0);
  std::set<std::string> installed;
  for (const auto& entry : fs::recursive_directory_iterator(stage / "root")) {
    if (!entry.is_directory())
      installed.insert("/" + entry.path().lexically_relative(stage / "root").string());
  }
  EXPECT_EQ(packaged, installed);
  EXPECT_TRUE(packaged.count("/usr/bin/grovik"));
  EXPECT_TRUE(packaged.count("/usr/share/grovik/DRV/CT-VOICE.DRV"));
  EXPECT_TRUE(packaged.count("/usr/share/doc/grovik/copyright"));
}

// The machine's packages, one line each: state, name, architecture, version.
std::set<std::string> machine_packages() {
  return lines(run("/", "dpkg-query",
                   {"-W", "-f", "${db:Status-Abbrev} ${Package}:${Architecture}=${Version}\n"})
                   .output);
}

bool grovik_installed() {
  const Outcome o = run("/", "dpkg-query", {"-W", "-f", "${db:Status-Abbrev}", "grovik"});
  return o.status == 0 && !o.output.empty() && o.output[0] == 'i';
}

const std::map<std::string, std::string> APT_ENV = {{"DEBIAN_FRONTEND", "noninteractive"}};

// Purges the packages named, one per line, as the mark keeps them.
Outcome purge(const std::set<std::string>& packages) {
  std::vector<std::string> args{"purge", "-y", "-q", "-o", "DPkg::Lock::Timeout=600"};
  args.insert(args.end(), packages.begin(), packages.end());
  return run("/", "apt-get", args, APT_ENV, 900);
}

// What installing the package would bring onto this machine: grovik, and the libraries it needs
// that are not here yet.
std::set<std::string> brought_by(const fs::path& deb) {
  const Outcome o =
      run("/", "apt-get", {"install", "-s", "-q", "--no-install-recommends", deb}, APT_ENV, 900);
  EXPECT_EQ(o.status, 0) << o.output << o.errors;
  std::set<std::string> names{"grovik"};
  for (const std::string& line : split_lines(o.output)) {
    if (line.rfind("Inst ", 0) == 0) names.insert(word_at(line, 5));
  }
  return names;
}

// Takes what the install brought off the machine at the end of the test, whatever happened in it.
struct Installation {
  std::set<std::string> brought;
  ~Installation() {
    if (brought.empty()) return;
    const Outcome o = purge(brought);
    EXPECT_EQ(o.status, 0) << o.output << o.errors;
    std::error_code ec;
    fs::remove(MARK_FILE, ec);
  }
};

std::string intro_capture(const fs::path& grovik, Outcome& outcome) {
  TempDir dir("intro");
  write_text(dir / "intro.txt", INTRO_SCRIPT);
  outcome = run(dir.path(), grovik, {},
                {{"GROVIK_SCRIPT", (dir / "intro.txt").string()},
                 {"GROVIK_CAPTURE", (dir / "capture.wav").string()}});
  return slurp(dir / "capture.wav") + slurp(dir / "intro.png");
}

TEST_F(Package, InstallsPlaysAndGoesAgainLeavingTheMachineAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "installing a package needs root";
  std::error_code ec;
  fs::create_directories(fs::path(LOCK_FILE).parent_path(), ec);
  const int lock = open(LOCK_FILE, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0) << LOCK_FILE;
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  struct Unlock {
    int fd;
    ~Unlock() { close(fd); }
  } unlock{lock};

  if (grovik_installed()) {
    if (!fs::exists(MARK_FILE)) GTEST_SKIP() << "grovik is installed here already; left alone";
    ASSERT_EQ(purge(lines(slurp(MARK_FILE))).status, 0) << "what an earlier run left";
    fs::remove(MARK_FILE);
  }
  const std::set<std::string> before = machine_packages();
  ASSERT_FALSE(before.empty());

  // apt reads the package as its own unprivileged user.
  fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  {
    Installation installation;
    const std::set<std::string> brought = brought_by(deb_);
    std::string mark;
    for (const std::string& name : brought) mark += name + "\n";
    write_text(MARK_FILE, mark);
    installation.brought = brought;
    const Outcome install = run("/", "apt-get",
                                {"install", "-y", "-q", "--no-install-recommends", "-o",
                                 "DPkg::Lock::Timeout=600", deb_.string()},
                                APT_ENV, 900);
    ASSERT_EQ(install.status, 0) << install.output << install.errors;
    ASSERT_TRUE(grovik_installed());

    const Outcome version = run("/", "/usr/bin/grovik", {"--version"});
    EXPECT_EQ(version.output, "grovik " GROVIK_VERSION "\n");
    Outcome built, packaged;
    const std::string expected = intro_capture(GROVIK_EXE, built);
    const std::string heard = intro_capture("/usr/bin/grovik", packaged);
    ASSERT_EQ(packaged.status, 0) << packaged.output << packaged.errors;
    EXPECT_FALSE(holds(packaged.output, "Sound Blaster Error"));
    EXPECT_GT(heard.size(), 60000u);
    EXPECT_EQ(heard, expected) << "the installed program played or drew otherwise";
  }
  EXPECT_FALSE(grovik_installed());
  EXPECT_FALSE(fs::exists("/usr/bin/grovik"));
  EXPECT_FALSE(fs::exists("/usr/share/grovik"));
  EXPECT_FALSE(fs::exists(MARK_FILE));
  EXPECT_EQ(machine_packages(), before);
}

}  // namespace
}  // namespace install_test
