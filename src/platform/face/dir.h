// DOS directory services as the C run-time of the day offers them: the directory search, the
// current drive and directory. Drive C: is the host's root; no other drive exists.
#pragma once

#include <cstdint>

inline constexpr int FA_RDONLY = 0x01;
inline constexpr int FA_HIDDEN = 0x02;
inline constexpr int FA_SYSTEM = 0x04;
inline constexpr int FA_LABEL = 0x08;
inline constexpr int FA_DIREC = 0x10;
inline constexpr int FA_ARCH = 0x20;

// The widths of a DOS path and its parts, each with its NUL (the current directory as
// getcurdir writes it fits MAXDIR).
inline constexpr int MAXPATH = 80;
inline constexpr int MAXDRIVE = 3;
inline constexpr int MAXDIR = 66;
inline constexpr int MAXFILE = 9;
inline constexpr int MAXEXT = 5;

struct ffblk {
  char ff_reserved[21];  // the search's own state
  char ff_attrib;
  unsigned short ff_ftime;  // hours << 11 | minutes << 5 | seconds / 2
  unsigned short ff_fdate;  // (year - 1980) << 9 | month << 5 | day
  long ff_fsize;
  char ff_name[256];  // host names are reported whole
};

// 0 and the first entry matching `pathname` (DOS wildcards * and ?, any case), or -1. Attribute 0
// finds ordinary files, FA_DIREC also directories, FA_HIDDEN also hidden entries (host names
// starting with a dot). "." and ".." come first except at the root, then names in byte order.
int findfirst(const char* pathname, struct ffblk* ffblk, int attrib);
int findnext(struct ffblk* ffblk);

int getdisk();           // 0 = A:, 2 = C:
int setdisk(int drive);  // the number of drives; only C: can be chosen
// The current directory of `drive` (0 = the current drive, 3 = C:) without the drive and the
// leading backslash, at most MAXDIR bytes with the NUL. 0, or -1 when there is no such drive or
// the directory is too long for DOS (then `directory` is left empty).
int getcurdir(int drive, char* directory);
// Changes the PC's current directory (never the host process's). 0 or -1.
int dos_chdir(const char* path);
