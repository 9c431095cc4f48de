// The C library's DOS calls, on the current machine's DOS.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "alloc.h"
#include "dir.h"
#include "dos.h"
#include "dos_services.h"
#include "dosio.h"

using pc::current_dos;

void getdate(struct date* d) {
  REGS r{};
  r.h.ah = 0x2A;
  int86(0x21, &r, &r);
  d->da_year = r.x.cx;
  d->da_mon = static_cast<char>(r.h.dh);
  d->da_day = static_cast<char>(r.h.dl);
}

void setdate(struct date* d) {
  REGS r{};
  r.h.ah = 0x2B;
  // A year that does not fit in CX goes in as 0 instead of wrapping: 67560 would otherwise arrive
  // as 2024.
  r.x.cx = static_cast<uint16_t>(d->da_year < 0 || d->da_year > 0xFFFF ? 0 : d->da_year);
  r.h.dh = static_cast<uint8_t>(d->da_mon);
  r.h.dl = static_cast<uint8_t>(d->da_day);
  int86(0x21, &r, &r);
}

void gettime(struct time* t) {
  REGS r{};
  r.h.ah = 0x2C;
  int86(0x21, &r, &r);
  t->ti_hour = r.h.ch;
  t->ti_min = r.h.cl;
  t->ti_sec = r.h.dh;
  t->ti_hund = r.h.dl;
}

void settime(struct time* t) {
  REGS r{};
  r.h.ah = 0x2D;
  r.h.ch = t->ti_hour;
  r.h.cl = t->ti_min;
  r.h.dh = t->ti_sec;
  r.h.dl = t->ti_hund;
  int86(0x21, &r, &r);
}

// The cast only suits the C signature; callers must not write through the result.
char* dos_getenv(const char* name) {
  return const_cast<char*>(current_dos().getenv(name));
}

int findfirst(const char* pathname, struct ffblk* ffblk, int attrib) {
  return current_dos().find_first(pathname, ffblk, attrib);
}

int findnext(struct ffblk* ffblk) {
  return current_dos().find_next(ffblk);
}

int getdisk() {
  REGS r{};
  r.h.ah = 0x19;
  int86(0x21, &r, &r);
  // Drives count from 0 here: A is 0, C is 2.
  return r.h.al;
}

int setdisk(int drive) {
  REGS r{};
  r.h.ah = 0x0E;
  r.h.dl = static_cast<uint8_t>(drive);
  int86(0x21, &r, &r);
  return r.h.al;
}

// The buffer's size is not passed, so the caller must provide 64 bytes. After a failure it holds
// an empty string.
int getcurdir(int drive, char* directory) {
  if (!directory) return -1;
  directory[0] = '\0';
  // In this call 0 means the current drive and the letters start at 1, hence the + 1.
  if (drive != 0 && drive != pc::Dos::DRIVE_C + 1) return -1;
  const std::string dir = current_dos().current_dir_dos();
  // DOS holds at most 64 bytes of current directory; a deeper host directory does not fit.
  if (dir.size() + 1 > 64) return -1;
  std::memcpy(directory, dir.c_str(), dir.size() + 1);
  return 0;
}

int dos_chdir(const char* path) {
  return current_dos().change_dir(path) ? 0 : -1;
}

void* farmalloc(unsigned long bytes) {
  return current_dos().far_alloc(bytes);
}

// A null block is ignored, as free() does; a block that far_free refuses is only reported, and the
// program goes on.
void farfree(void* block) {
  if (block && !current_dos().far_free(block))
    std::fprintf(stderr, "PC: farfree of a block the far heap never gave out\n");
}

unsigned long farcoreleft() {
  return current_dos().far_largest();
}

int dos_open(const char* path, int access) {
  return current_dos().open(path, access);
}
// Empties a file that already exists, where dos_creatnew refuses it. Both ignore the attribute.
int dos_creat(const char* path, int /*attrib*/) {
  return current_dos().create(path);
}
int dos_read(int handle, void* buffer, unsigned bytes) {
  return current_dos().read(handle, buffer, bytes);
}
int dos_write(int handle, const void* buffer, unsigned bytes) {
  return current_dos().write(handle, buffer, bytes);
}
int dos_close(int handle) {
  return current_dos().close(handle);
}
long filelength(int handle) {
  return current_dos().length(handle);
}
long dos_lseek(int handle, long offset, int whence) {
  return current_dos().seek(handle, offset, whence);
}

int dos_unlink(const char* path) {
  return current_dos().unlink(path);
}

int dos_rename(const char* from, const char* to) {
  return current_dos().rename(from, to);
}

int dos_creatnew(const char* path, int /*attrib*/) {
  return current_dos().create_new(path);
}

// Flushes the C buffer as well as the host's, so the data is on disk when this returns 0. Failure
// comes back in the carry flag, which starts at 0 in the zeroed registers.
int dos_commit(int handle) {
  REGS r{};
  r.h.ah = 0x68;
  r.x.bx = static_cast<uint16_t>(handle);
  int86(0x21, &r, &r);
  return r.x.cflag ? -1 : 0;
}

int dos_diskreset() {
  REGS r{};
  r.h.ah = 0x0D;
  int86(0x21, &r, &r);
  return r.x.cflag ? -1 : 0;
}

int dos_lock(int handle) {
  REGS r{};
  r.h.ah = 0x5C;
  // AL 0 asks for the lock, where 1 would release it. The registers for the region's offset and
  // length stay zero.
  r.h.al = 0;
  r.x.bx = static_cast<uint16_t>(handle);
  int86(0x21, &r, &r);
  return r.x.cflag ? -1 : 0;
}

// Follows a chain of links to the final name, in DOS form. A path that is no link, even one that
// does not exist yet, comes back as given, so a saver can use the result directly.
int dos_link_target(const char* path, char* result, unsigned size) {
  if (!result || size == 0) return -1;
  result[0] = '\0';
  const auto name = current_dos().link_target(path);
  // The size includes the terminator: a name of 12 characters needs 13. One that does not fit is
  // refused, not cut, and the result stays empty.
  if (!name || name->size() + 1 > size) return -1;
  std::memcpy(result, name->c_str(), name->size() + 1);
  return 0;
}

// Unlike dos_rename, this accepts an existing target, provided it is an ordinary, writable file.
int dos_replace(const char* from, const char* to) {
  return current_dos().replace(from, to);
}

// Read this only after a call has failed, and not after filelength or dos_lseek, which return -1
// without storing a code.
int dos_error() {
  return current_dos().error();
}

// Links are followed, so a link to a file counts; a directory, a dangling link or a failed look
// gives false.
bool dos_exists(const char* path) {
  const auto host = current_dos().host_path(path);
  std::error_code ec;
  return host && std::filesystem::is_regular_file(*host, ec);
}

std::string dos_host_path(const char* path) {
  return current_dos().host_path(path).value_or(std::string());
}
