// The SDL part loaded when it is first needed: a module beside the command (the build tree) or
// in the installed library folder, so commands without a window never load SDL.
#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <vector>

#include "sdl_host_factory.h"

namespace pc {

namespace {

constexpr const char* MODULE = "grovik-sdl.so";

std::filesystem::path own_dir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

std::unique_ptr<CapturingHost> make_sdl_host(std::string& error) {
  using Entry = CapturingHost* (*)();
  static Entry entry = nullptr;
  if (!entry) {
    const std::filesystem::path dir = own_dir();
    const std::filesystem::path folder = std::filesystem::path("lib") / "grovik" / "modules";
    const std::array<std::filesystem::path, 2> places = {dir / folder / MODULE,
                                                         dir / ".." / folder / MODULE};
    std::string why = "not found beside " + dir.string();
    for (const auto& place : places) {
      std::error_code ec;
      if (!std::filesystem::exists(place, ec)) continue;
      // Kept loaded for the rest of the run: the host's code must outlive every host made.
      void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        const char* e = dlerror();
        why = e ? e : place.string();
        continue;
      }
      entry = reinterpret_cast<Entry>(dlsym(handle, "grovik_new_sdl_host"));
      if (entry) break;
      why = place.string() + " has no SDL host";
    }
    if (!entry) {
      error = std::string("the window and speakers need ") + MODULE + ": " + why;
      return nullptr;
    }
  }
  return std::unique_ptr<CapturingHost>(entry());
}

}  // namespace pc
