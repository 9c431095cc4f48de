/*
 * Joins, shortens and checks DOS paths, and copies the path of the file in use to and from
 * cfg.current_file.
 */
#include "file_paths.h"

#include <cstdio>
#include <cstring>

#include "grvkern.h"
#include "loadfile.h"

int join_path(char* out, std::size_t size, const char* path, const char* name) {
  const std::size_t len = std::strlen(path);
  const char* sep = len > 0 && path[len - 1] == '\\' ? "" : "\\";
  const int n = std::snprintf(out, size, "%s%s%s", path, sep, name);
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    if (size > 0) out[0] = '\0';
    return 0;
  }
  return 1;
}

void parent_path(char* path) {
  for (std::size_t i = std::strlen(path); i > 0; --i) {
    // C:\DRUMS is cut at its backslash to C:, which further calls leave unchanged.
    if (path[i - 1] == ':') {
      path[i] = '\0';
      return;
    }
    if (path[i - 1] == '\\') {
      path[i - 1] = '\0';
      return;
    }
  }
}

int fits_dos_name(const char* name) {
  // The DOS search record holds 12 characters and its NUL.
  if (std::strlen(name) > 12) return 0;
  return std::strcmp(extract_filename(name, FN_FILENAME | FN_EXTENSION), name) == 0 ? 1 : 0;
}

void suggested_save_name(char* out, std::size_t size) {
  if (size == 0) return;
  out[0] = '\0';
  if (cfg.current_file[0] == '\0') return;
  // The extra byte ends the copy even if the field holds no NUL.
  char file[sizeof cfg.current_file + 1];
  std::memcpy(file, cfg.current_file, sizeof cfg.current_file);
  file[sizeof cfg.current_file] = '\0';
  char name[MAXPATH];
  filename_with_ext(file, "", 1, name);
  std::snprintf(out, size, "%s", name);
}

void set_current_file(const char* path) {
  // path must not point into this field, which is cleared before path is read.
  std::memset(cfg.current_file, 0, sizeof cfg.current_file);
  std::snprintf(cfg.current_file, sizeof cfg.current_file, "%s", path);
}
