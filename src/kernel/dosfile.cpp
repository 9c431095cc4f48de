#include "dosfile.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "dir.h"
#include "dosio.h"
#include "loadfile.h"

namespace {

// .$$$, .$01 to .$99, then the names with a letter (.$0A ... .$ZZ).
constexpr char NAME_CHARS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int NAME_BASE = 36;
constexpr int TEMP_NAMES = 1 + NAME_BASE * NAME_BASE - 1;

// What every save of ours writes first: a drum file's or the settings' signature and version.
constexpr unsigned char SAVE_HEADS[2][8] = {{'G', 'R', 'V', 'K', 'T', 0, 1, 0},
                                            {'G', 'R', 'C', 'F', 'G', 0, 1, 0}};

// A link may name a file by a path longer than the program's own names.
constexpr std::size_t PATH_LIMIT = 1024;

long write_limit = -1;
long written = 0;
char save_temp[PATH_LIMIT];    // DOS name of the temporary file of the save in progress
char save_target[PATH_LIMIT];  // DOS name of the file it replaces
const char* save_error = "";

int fail(const char* why) {
  save_error = why;
  return -1;
}

// The target as DOS sees it: a file DOS would open for writing, or no file yet.
bool may_write(const char* path) {
  const int h = dos_open(path, DOS_WRONLY);
  if (h >= 0) {
    dos_close(h);
    return true;
  }
  return dos_error() == DOSERR_FILE_NOT_FOUND;
}

void temp_ext(int n, char* ext, std::size_t size) {
  if (n == 0) {
    std::snprintf(ext, size, ".$$$");
    return;
  }
  if (n < 100) {
    std::snprintf(ext, size, ".$%02d", n);
    return;
  }
  int k = n - 100;  // the k-th pair that holds a letter
  for (int pair = 0; pair < NAME_BASE * NAME_BASE; ++pair) {
    const int hi = pair / NAME_BASE, lo = pair % NAME_BASE;
    if (hi < 10 && lo < 10) {
      continue;
    }
    if (k-- == 0) {
      std::snprintf(ext, size, ".$%c%c", NAME_CHARS[hi], NAME_CHARS[lo]);
      return;
    }
  }
}

bool separator(char c) {
  return c == '\\' || c == '/' || c == ':';
}

// `path` with the extension of its last part put in place of the one it has; false when the
// result does not fit.
bool with_ext(const char* path, const char* ext, char* out, std::size_t size) {
  const char* last = path;
  for (const char* p = path; *p; ++p) {
    if (separator(*p)) {
      last = p + 1;
    }
  }
  const char* dot = std::strrchr(last, '.');
  const std::size_t keep =
      dot != nullptr ? static_cast<std::size_t>(dot - path) : std::strlen(path);
  if (keep == static_cast<std::size_t>(last - path) || keep + std::strlen(ext) + 1 > size) {
    return false;
  }
  std::snprintf(out, size, "%.*s%s", static_cast<int>(keep), path, ext);
  return true;
}

// The extension of one of the temporaries' names, without its dot.
bool temp_extension(const char* ext) {
  if (std::strcmp(ext, "$$$") == 0) {
    return true;
  }
  const auto name_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  return ext[0] == '$' && name_char(ext[1]) && name_char(ext[2]) && ext[3] == '\0' &&
         std::strcmp(ext, "$00") != 0;
}

bool begins_a_save(const unsigned char* head, int n) {
  for (const auto& sig : SAVE_HEADS) {
    if (std::memcmp(head, sig, static_cast<std::size_t>(n)) == 0) {
      return true;
    }
  }
  return false;
}

// A leftover of a save that was stopped (killed, or the machine went down) is removed: a
// temporary's name, a file DOS may write, not locked by a save running now, and holding what a
// save writes first, cut short anywhere, or nothing yet. Anything else of that name is the user's.
bool reclaim(const char* temp) {
  // A link of that name is the user's: a save of ours never leaves one.
  char named[PATH_LIMIT];
  if (dos_link_target(temp, named, sizeof named) != 0 || std::strcmp(named, temp) != 0) {
    return false;
  }
  const int h = dos_open(temp, DOS_RDWR);
  if (h < 0) {
    return false;
  }
  bool ours = false;
  if (dos_lock(h) == 0) {
    unsigned char head[sizeof SAVE_HEADS[0]];
    const int n = dos_read(h, head, sizeof head);
    ours = n >= 0 && begins_a_save(head, n);
  }
  // Removed while locked, so no other save takes it for a leftover of its own meanwhile.
  const bool removed = ours && dos_unlink(temp) == 0;
  dos_close(h);
  return removed;
}

// Every leftover beside the target, once the save is done: a save stopped with the name it used.
void sweep_leftovers() {
  char pattern[PATH_LIMIT];
  if (!with_ext(save_target, ".$??", pattern, sizeof pattern)) {
    return;
  }
  std::size_t dir_len = 0;
  for (std::size_t i = 0; save_target[i]; ++i) {
    if (separator(save_target[i])) {
      dir_len = i + 1;
    }
  }
  ffblk entry{};
  for (int found = findfirst(pattern, &entry, 0); found == 0; found = findnext(&entry)) {
    const char* dot = std::strrchr(entry.ff_name, '.');
    char leftover[PATH_LIMIT];
    if (dot == nullptr || !temp_extension(dot + 1) ||
        dir_len + std::strlen(entry.ff_name) + 1 > sizeof leftover) {
      continue;
    }
    std::snprintf(leftover, sizeof leftover, "%.*s%s", static_cast<int>(dir_len), save_target,
                  entry.ff_name);
    reclaim(leftover);
  }
}

}  // namespace

int dosf_begin_save(const char* path) {
  save_error = "";
  char named[MAXPATH];
  if (filename_with_ext(path, "", 0, named) != 1) {
    return fail("no usable file name");
  }
  // Through a link, the file it names is replaced, beside itself; the link stays a link.
  if (dos_link_target(named, save_target, sizeof save_target) != 0) {
    return fail("a link that names no file DOS can reach");
  }
  if (!may_write(save_target)) {
    return fail("DOS may not write it");
  }
  for (int n = 0; n < TEMP_NAMES; ++n) {
    char ext[MAXEXT];
    temp_ext(n, ext, sizeof ext);
    if (!with_ext(save_target, ext, save_temp, sizeof save_temp)) {
      return fail("no room for a temporary file's name");
    }
    for (int tries = 0; tries < 2; ++tries) {
      const int h = dos_creatnew(save_temp, 0);
      if (h >= 0) {
        // Held for the save's whole length: a save running elsewhere leaves this one alone.
        dos_lock(h);
        written = 0;
        return h;
      }
      if (dos_error() != DOSERR_FILE_EXISTS) {
        return fail("cannot create a temporary file beside it");
      }
      if (!reclaim(save_temp)) {
        break;
      }
    }
  }
  return fail("every temporary file's name is taken");
}

uint32_t dosf_write(int handle, const void* src, uint32_t n) {
  uint32_t allowed = n;
  if (write_limit >= 0) {
    const long room = write_limit > written ? write_limit - written : 0;
    if (static_cast<long>(allowed) > room) {
      allowed = static_cast<uint32_t>(room);
    }
  }
  const int done = allowed == 0 ? 0 : dos_write(handle, src, allowed);
  if (done <= 0) {
    return 0;
  }
  written += done;
  return static_cast<uint32_t>(done);
}

int dosf_end_save(int handle, int ok) {
  if (!ok) {
    save_error = "a write came up short";
  }
  if (ok && dos_commit(handle) != 0) {
    ok = 0;
    save_error = "the disk did not take it";
  }
  if (dos_close(handle) != 0 && ok) {
    ok = 0;
    save_error = "the disk did not take it";
  }
  if (ok && dos_replace(save_temp, save_target) != 0) {
    ok = 0;
    save_error = "the new file could not take the old one's place";
  }
  if (!ok) {
    dos_unlink(save_temp);
    return 0;
  }
  // The directory entry's change, to the disk as well: until it is there, a power cut can still
  // bring back the old file, so the save is not reported done.
  if (dos_diskreset() != 0) {
    save_error = "the disk did not confirm the new directory entry";
    return 0;
  }
  sweep_leftovers();
  return 1;
}

const char* dosf_error() {
  return save_error;
}

void dosf_limit_writes(long bytes) {
  write_limit = bytes;
}
