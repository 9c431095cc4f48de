#include "dosfile.h"

#include <cstdio>

#include "dosio.h"
#include "loadfile.h"

namespace {

constexpr int TEMP_NAMES = 100;  // .$$$, then .$01 to .$99

long write_limit = -1;
long written = 0;
char save_temp[MAXPATH];    // DOS name of the temporary file of the save in progress
char save_target[MAXPATH];  // DOS name of the file it replaces

// The target as DOS sees it: a file DOS would open for writing, or no file yet.
bool may_write(const char* path) {
  const int h = dos_open(path, DOS_WRONLY);
  if (h >= 0) {
    dos_close(h);
    return true;
  }
  return dos_error() == DOSERR_FILE_NOT_FOUND;
}

}  // namespace

int dosf_begin_save(const char* path) {
  if (filename_with_ext(path, "", 0, save_target) != 1 || !may_write(save_target)) {
    return -1;
  }
  for (int n = 0; n < TEMP_NAMES; ++n) {
    char ext[MAXEXT];
    if (n == 0) {
      std::snprintf(ext, sizeof ext, ".$$$");
    } else {
      std::snprintf(ext, sizeof ext, ".$%02d", n);
    }
    if (filename_with_ext(save_target, ext, 1, save_temp) != 1) {
      return -1;
    }
    const int h = dos_creatnew(save_temp, 0);
    if (h >= 0) {
      written = 0;
      return h;
    }
    if (dos_error() != DOSERR_FILE_EXISTS) {
      return -1;
    }
  }
  return -1;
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
  if (ok && dos_commit(handle) != 0) {
    ok = 0;
  }
  if (dos_close(handle) != 0) {
    ok = 0;
  }
  if (ok && dos_replace(save_temp, save_target) != 0) {
    ok = 0;
  }
  if (ok) {
    dos_diskreset();  // the directory entry's change, to the disk as well
  } else {
    dos_unlink(save_temp);
  }
  return ok ? 1 : 0;
}

void dosf_limit_writes(long bytes) {
  write_limit = bytes;
}
