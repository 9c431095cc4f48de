// Loading a card driver: from the current directory, else from the SOUND directory's DRV folder,
// into far memory of its own that starts a segment.
#include <cstdio>

#include "alloc.h"
#include "dos.h"
#include "dosio.h"
#include "sblast.h"
#include "sblast_internal.h"

int load_sbdriver(const char* driver_fn, uint8_t** driver_ptr) {
  static char driver_path[100];
  const char* name = driver_fn;
  if (!dos_exists(driver_fn)) {
    sounddir = dos_getenv("SOUND");
    if (sounddir == nullptr) return SB_ERR_NO_SOUND;
    // A SOUND value too long for the path is refused as a driver not found there.
    const int n =
        std::snprintf(driver_path, sizeof driver_path, "%s\\DRV\\%s", sounddir, driver_fn);
    if (n < 0 || n >= static_cast<int>(sizeof driver_path)) return SB_ERR_DRIVER_NOT_FOUND;
    if (!dos_exists(driver_path)) return SB_ERR_DRIVER_NOT_FOUND;
    name = driver_path;
  }
  const int handle = dos_open(name, DOS_RDONLY);
  if (handle < 0) return SB_ERR_DRIVER_OPEN;
  const auto driver_len = static_cast<uint16_t>(filelength(handle));
  auto* block = static_cast<uint8_t*>(farmalloc(static_cast<unsigned long>(driver_len) + 30));
  if (block == nullptr) {
    dos_close(handle);
    return SB_ERR_MEMORY;
  }
  // Offset 0 of the paragraph after the block's start: the segment the kit enters.
  uint8_t* image = block + 16;
  const int got = dos_read(handle, image, static_cast<unsigned>(driver_len) + 4);
  dos_close(handle);
  if (got != static_cast<int>(driver_len)) {
    farfree(block);
    return SB_ERR_DRIVER_READ;
  }
  *driver_ptr = image;
  return SB_OK;
}
