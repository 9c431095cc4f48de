// The real grovik run as a child this test watches while it runs: its memory sampled as it goes,
// and, for runs whose input is random, confined to its own directory: it changes nothing
// elsewhere and sees nothing of the host but the system's folders and its own data.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace app_test {

struct WatchOptions {
  std::map<std::string, std::string> env;  // added to the child's environment
  int timeout_s = 600;
  // Confined to its directory (Landlock): writes only there, reads there, in the system's
  // folders and the program's data.
  bool confined = false;
};

struct Watched {
  int status = -1;             // exit status; -1 when it did not end on its own in time
  std::vector<long> rss_kib;   // resident memory, sampled every 50 ms of the host's time
  std::string output, errors;  // standard output and error
  bool confined = false;       // the confinement asked for was in force
};

// Whether this host can confine a child so (Landlock, Linux 5.13 on).
bool can_confine_runs();

// grovik in `dir` with GROVIK_SCRIPT=session.txt (written from `script`) and the dummy SDL
// drivers, with `options.env` added.
Watched run_watched(const std::filesystem::path& dir, const std::string& script,
                    const WatchOptions& options);

}  // namespace app_test
