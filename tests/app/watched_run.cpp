/*
 * Runs the program under test as a child process in a given directory, feeds it a script and
 * reports its exit status, output and memory use over time. The child sets up its files,
 * environment and, if asked, a Landlock confinement before it turns into the program. Meanwhile
 * the parent polls it until it ends or runs out of time. The two share only the directory: the
 * script goes in through one file, and the output and errors come back through two others, read
 * once the child is gone.
 */
#include "watched_run.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef GROVIK_EXE
#error "GROVIK_EXE names the program under test"
#endif
#ifndef GROVIK_DATA_DIR
#error "GROVIK_DATA_DIR names the program's data, the card's drivers"
#endif

namespace app_test {

namespace fs = std::filesystem;

namespace {

// What the child may do only beneath its own directory: every way of changing the file system.
constexpr uint64_t WRITES = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                            LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                            LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                            LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                            LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;

// With a null attribute, size 0 and the version flag, this call creates no ruleset: it returns the
// Landlock version, or -1 where the kernel does not offer it.
int landlock_abi() {
  return static_cast<int>(
      syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION));
}

constexpr uint64_t READS =
    LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_EXECUTE;
// Directory reading is left out because Landlock refuses rights that only make sense for
// directories in a rule on a single file.
constexpr uint64_t FILE_READS = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_EXECUTE;

bool allow(int rules, const fs::path& path, uint64_t access) {
  landlock_path_beneath_attr beneath{};
  beneath.allowed_access = access;
  beneath.parent_fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (beneath.parent_fd < 0) return errno == ENOENT;  // a system folder this host has not
  const bool ok =
      syscall(SYS_landlock_add_rule, rules, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0;
  close(beneath.parent_fd);
  return ok;
}

// In the child, before exec: from now on it changes files only beneath `dir`, and reads only
// there, in the system's own folders and the program's data, so that whatever it wanders to
// is the same on every host.
bool confine(const fs::path& dir) {
  // Every right listed as handled is denied unless a rule grants it, so the rules added below are
  // the complete list of exceptions.
  landlock_ruleset_attr ruleset{};
  ruleset.handled_access_fs = WRITES | READS;
  const int rules =
      static_cast<int>(syscall(SYS_landlock_create_ruleset, &ruleset, sizeof ruleset, 0));
  if (rules < 0) return false;
  bool ok = allow(rules, dir, WRITES | READS) && allow(rules, GROVIK_EXE, FILE_READS) &&
            allow(rules, GROVIK_DATA_DIR, READS) &&
            allow(rules, "/dev/null", FILE_READS | LANDLOCK_ACCESS_FS_WRITE_FILE);
  for (const char* system :
       {"/usr", "/lib", "/lib64", "/lib32", "/bin", "/sbin", "/etc", "/proc", "/sys", "/dev"})
    ok = ok && allow(rules, system, READS);
  // An unprivileged process may restrict itself only after giving up new privileges, so the prctl
  // has to come first.
  ok = ok && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
       syscall(SYS_landlock_restrict_self, rules, 0) == 0;
  close(rules);
  return ok;
}

// Returns the resident memory in KiB, or -1 if there is no such line, as when the process has
// already ended.
long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

bool can_confine_runs() {
  return landlock_abi() >= 1;
}

Watched run_watched(const fs::path& dir, const std::string& script, const WatchOptions& options) {
  Watched run;
  { std::ofstream(dir / "session.txt") << script; }
  const bool can_confine = options.confined && can_confine_runs();
  const pid_t pid = fork();
  if (pid == 0) {
    // Each stage that can fail has its own exit code, 120 to 123, which the caller sees as the
    // status. _exit skips the cleanup inherited from the parent, so buffered output is not written
    // twice.
    if (chdir(dir.c_str()) != 0) _exit(120);
    const int out = open("output.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("errors.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(121);
    setenv("GROVIK_SCRIPT", "session.txt", 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // These come after the defaults and overwrite them, so a caller can replace even the script or
    // the dummy drivers.
    for (const auto& [k, v] : options.env) setenv(k.c_str(), v.c_str(), 1);
    // If confinement was asked for but cannot be had, the child stops here rather than run without
    // it.
    if (options.confined && (!can_confine || !confine(dir))) _exit(122);
    execl(GROVIK_EXE, GROVIK_EXE, static_cast<char*>(nullptr));
    _exit(123);
  }
  if (pid < 0) return run;
  run.confined = can_confine;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_s);
  int wstatus = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) {
      // A child ended by a signal has no exit code and is reported as -1.
      run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Waiting after the kill reaps the child and makes sure it writes nothing more before its
      // files are read.
      waitpid(pid, &wstatus, 0);
      break;
    }
    const long rss = rss_kib(pid);
    if (rss > 0) run.rss_kib.push_back(rss);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  run.output = slurp(dir / "output.txt");
  run.errors = slurp(dir / "errors.txt");
  return run;
}

}  // namespace app_test
