/*
 * Takes DOS paths apart and joins them again. extract_filename and default_filename build on the
 * parts and flags that fnsplit yields, whereas filename_with_ext scans the path itself, so that
 * MAXDIR does not limit its directory. Results are written to fixed-size buffers, so lengths are
 * cut or checked before copying.
 */
#include "loadfile.h"

#include <algorithm>
#include <cstring>

namespace {

char buffer[MAXPATH];

bool is_separator(char c) {
  return c == '\\' || c == '/';
}

// Copies at most `max` characters of [from, from + n) and ends the text.
void copy_part(char* dst, const char* from, std::size_t n, std::size_t max) {
  if (dst == nullptr) {
    return;
  }
  if (n > max) {
    n = max;
  }
  std::memcpy(dst, from, n);
  dst[n] = '\0';
}

// Appends src to the text in dst, which holds `room` bytes.
void append(char* dst, const char* src, std::size_t room) {
  // dst must already be terminated within room bytes: the subtraction below is unsigned and would
  // wrap otherwise. Text that does not fit is cut.
  const std::size_t used = std::strlen(dst);
  const std::size_t n = std::min(std::strlen(src), room - 1 - used);
  std::memcpy(dst + used, src, n);
  dst[used + n] = '\0';
}

void clear(char* dst) {
  if (dst != nullptr) {
    dst[0] = '\0';
  }
}

}  // namespace

int fnsplit(const char* path, char* drive, char* dir, char* name, char* ext) {
  // Clearing comes first so that the early returns, for a null path or an oversized directory,
  // leave every part empty.
  clear(drive);
  clear(dir);
  clear(name);
  clear(ext);
  if (path == nullptr) {
    return 0;
  }
  const std::size_t len = std::strlen(path);
  std::size_t pos = 0;
  int flags = 0;

  std::size_t drive_len = 0;
  if (len >= 2 && path[1] == ':') {
    drive_len = 2;
  }

  // The directory runs to the last separator; "." and ".." at the end are directories too.
  std::size_t dir_end = drive_len;
  for (std::size_t i = drive_len; i < len; ++i) {
    if (is_separator(path[i])) {
      dir_end = i + 1;
    }
  }
  const char* tail = path + dir_end;
  if (std::strcmp(tail, ".") == 0 || std::strcmp(tail, "..") == 0) {
    dir_end = len;
  }

  if (dir_end - drive_len > MAXDIR - 1) {
    return 0;
  }

  if (drive_len > 0) {
    copy_part(drive, path, drive_len, MAXDRIVE - 1);
    flags |= FN_DRIVE;
  }
  pos = drive_len;
  if (dir_end > pos) {
    copy_part(dir, path + pos, dir_end - pos, MAXDIR - 1);
    flags |= FN_DIRECTORY;
  }
  pos = dir_end;

  const char* rest = path + pos;
  const std::size_t rest_len = len - pos;
  // The last dot starts the extension: A.B.C gives the name A.B and the extension .C, while .GRV
  // has an extension and no name.
  const char* dot = std::strrchr(rest, '.');
  const std::size_t name_len = dot != nullptr ? static_cast<std::size_t>(dot - rest) : rest_len;
  if (name_len > 0) {
    copy_part(name, rest, name_len, MAXFILE - 1);
    flags |= FN_FILENAME;
  }
  if (dot != nullptr) {
    copy_part(ext, dot, rest_len - name_len, MAXEXT - 1);
    flags |= FN_EXTENSION;
  }
  if (std::strpbrk(path, "*?") != nullptr) {
    flags |= FN_WILDCARDS;
  }
  return flags;
}

char* extract_filename(const char* spec, int extract_flags) {
  char drive[MAXDRIVE], dir[MAXDIR], name[MAXFILE], ext[MAXEXT];
  // An unusable spec leaves all four parts empty, so the result is an empty text.
  fnsplit(spec, drive, dir, name, ext);
  buffer[0] = '\0';
  // The four parts at their widths always fit the buffer.
  if (extract_flags & FN_DRIVE) {
    append(buffer, drive, sizeof buffer);
  }
  if (extract_flags & FN_DIRECTORY) {
    append(buffer, dir, sizeof buffer);
  }
  if (extract_flags & FN_FILENAME) {
    append(buffer, name, sizeof buffer);
  }
  if (extract_flags & FN_EXTENSION) {
    append(buffer, ext, sizeof buffer);
  }
  return buffer;
}

void default_filename(const char* spec, const char* defspec, char* result) {
  char s[4][MAXDIR], d[4][MAXDIR];
  const int sf = fnsplit(spec, s[0], s[1], s[2], s[3]);
  const int df = fnsplit(defspec, d[0], d[1], d[2], d[3]);
  result[0] = '\0';
  // fnsplit returns 0 for an empty path as well as for an unusable one. Only a path with text in
  // it counts as unusable; an empty one merely supplies no parts.
  const bool spec_unusable = sf == 0 && spec != nullptr && spec[0] != '\0';
  const bool def_unusable = df == 0 && defspec != nullptr && defspec[0] != '\0';
  if (spec_unusable || def_unusable) {
    return;
  }
  const int part_flag[4] = {FN_DRIVE, FN_DIRECTORY, FN_FILENAME, FN_EXTENSION};
  for (int i = 0; i < 4; ++i) {
    // KIT completed from C:\DRUMS\*.GRV gives C:\DRUMS\KIT.GRV. A lone dot counts as an extension,
    // so KIT. takes none from defspec.
    const bool from_def = (df & part_flag[i]) && !(sf & part_flag[i]);
    append(result, from_def ? d[i] : s[i], MAXPATH);
  }
}

int filename_with_ext(const char* path, const char* ext, int replace, char* result) {
  // result must not be the same buffer as path, since its first byte is cleared before path is
  // read.
  result[0] = '\0';
  if (path == nullptr) {
    return 0;
  }
  const std::size_t len = std::strlen(path);
  std::size_t tail = len >= 2 && path[1] == ':' ? 2 : 0;
  for (std::size_t i = tail; i < len; ++i) {
    if (is_separator(path[i])) {
      tail = i + 1;
    }
  }
  const char* last = path + tail;
  const char* dot = std::strrchr(last, '.');
  const std::size_t name_len = dot != nullptr ? static_cast<std::size_t>(dot - last) : len - tail;
  // "." already has an empty name, but in ".." the last dot leaves "." as the name, so it needs
  // its own test.
  if (name_len == 0 || std::strcmp(last, "..") == 0) {
    return 0;
  }
  const char* use_ext = ext;
  std::size_t ext_len = std::strlen(ext);
  // With replace 0, KIT.GRV keeps .GRV and only a name without a dot gets ext. The path's own
  // extension is cut to the DOS width; ext is used as given.
  if (dot != nullptr && !replace) {
    use_ext = dot;
    ext_len = std::min(std::strlen(dot), static_cast<std::size_t>(MAXEXT - 1));
  }
  const std::size_t kept = std::min(name_len, static_cast<std::size_t>(MAXFILE - 1));
  const std::size_t total = tail + kept + ext_len;
  // Tested before anything is copied, so a path that is too long leaves result empty; the 1 is for
  // the terminator.
  if (total > MAXPATH - 1) {
    return -1;
  }
  std::memcpy(result, path, tail);
  std::memcpy(result + tail, last, kept);
  std::memcpy(result + tail + kept, use_ext, ext_len);
  result[total] = '\0';
  return 1;
}
