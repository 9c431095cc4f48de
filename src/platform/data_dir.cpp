/*
 * Works out the data directory from the program's own path, trying the build tree's layout before
 * the installed one.
 */
#include "data_dir.h"

#include "standard_pc.h"

#ifndef GROVIK_BUILD_DATA_FROM_EXE
#error "GROVIK_BUILD_DATA_FROM_EXE: the build tree's data directory, relative to its programs"
#endif
#ifndef GROVIK_INSTALLED_DATA_FROM_EXE
#error "GROVIK_INSTALLED_DATA_FROM_EXE: the installed data directory, relative to the programs"
#endif

namespace pc {

namespace fs = std::filesystem;

std::string data_dir_for(const fs::path& exe) {
  if (exe.empty()) return {};
  const fs::path dir = exe.parent_path();
  // Folds any ".." by text alone, so the path need not exist.
  const fs::path build = (dir / GROVIK_BUILD_DATA_FROM_EXE).lexically_normal();
  const fs::path installed = (dir / GROVIK_INSTALLED_DATA_FROM_EXE).lexically_normal();
  std::error_code ec;
  // The DRV subdirectory is what marks a build tree; an error while looking counts as none.
  if (fs::is_directory(build / "DRV", ec)) return build.string();
  return installed.string();
}

fs::path running_program() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // Without a usable /proc link the empty path makes default_data_dir return an empty string.
  if (ec || !exe.is_absolute()) return {};
  return exe;
}

std::string default_data_dir() {
  return data_dir_for(running_program());
}

}  // namespace pc
