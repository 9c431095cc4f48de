/*
 * Looks for a module in the library folder beside the running command, then in the one a level up,
 * and returns the address of one symbol from the first copy that loads and has it.
 */
#include "module_load.h"

#include <dlfcn.h>

#include <array>
#include <filesystem>

namespace pc {

namespace {

std::filesystem::path own_dir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

void* module_entry(const char* name, const char* symbol, std::string& why) {
  const std::filesystem::path dir = own_dir();
  const std::filesystem::path folder = std::filesystem::path("lib") / "grovik" / "modules";
  const std::array<std::filesystem::path, 2> places = {dir / folder / name,
                                                       dir / ".." / folder / name};
  // Each later failure overwrites this, so the caller is told about the last copy found.
  why = "not found beside " + dir.string();
  for (const auto& place : places) {
    std::error_code ec;
    if (!std::filesystem::exists(place, ec)) continue;
    // RTLD_NOW makes an unresolved function fail here, where the next place can still be tried.
    void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* e = dlerror();
      why = e ? e : place.string();
      continue;
    }
    if (void* entry = dlsym(handle, symbol)) return entry;
    why = place.string() + " has no " + symbol;
  }
  return nullptr;
}

}  // namespace pc
