// DOS files as the C run-time of the day handles them: binary files on small integer handles,
// with DOS paths (backslashes or slashes, drive C: the host's root, names matched without regard
// to case when they do not exist as written). Named apart from the host's open/read/write.
#pragma once

#include <string>

inline constexpr int DOS_RDONLY = 0;
inline constexpr int DOS_WRONLY = 1;
inline constexpr int DOS_RDWR = 2;

// DOS error codes, as the last call that failed leaves them (dos_error).
inline constexpr int DOSERR_FILE_NOT_FOUND = 0x02;
inline constexpr int DOSERR_PATH_NOT_FOUND = 0x03;
inline constexpr int DOSERR_TOO_MANY_FILES = 0x04;
inline constexpr int DOSERR_ACCESS_DENIED = 0x05;
inline constexpr int DOSERR_INVALID_HANDLE = 0x06;
inline constexpr int DOSERR_INVALID_ACCESS = 0x0C;
inline constexpr int DOSERR_WRITE_FAULT = 0x1D;
inline constexpr int DOSERR_LOCK_VIOLATION = 0x21;
inline constexpr int DOSERR_FILE_EXISTS = 0x50;

// Only ordinary files are opened: a directory, a device, a pipe or a file with the read-only
// attribute opened for writing is refused (DOSERR_ACCESS_DENIED), and opening never waits.

int dos_open(const char* path, int access);              // a handle, or -1
int dos_creat(const char* path, int attrib);             // created or emptied; a handle, or -1
int dos_read(int handle, void* buffer, unsigned bytes);  // bytes read, or -1
int dos_write(int handle, const void* buffer, unsigned bytes);  // bytes written, or -1
int dos_close(int handle);                                      // 0 or -1
long filelength(int handle);                                    // or -1
long dos_lseek(int handle, long offset, int whence);            // whence 0 start, 1 current, 2 end
int dos_unlink(const char* path);                               // 0 or -1
int dos_rename(const char* from, const char* to);  // 0 or -1; the target must not exist
// Int 21h 5Bh: a new file, never one over an existing name (DOSERR_FILE_EXISTS); a handle or -1.
int dos_creatnew(const char* path, int attrib);
// Int 21h 68h: the handle's data and size written through to the disk; 0 or -1.
int dos_commit(int handle);
// Int 21h 0Dh: every buffer to the disk, the directories whose entries the PC changed included.
// DOS reports nothing; the PC's says whether the disk took it all: 0, or -1 when a flush failed.
int dos_diskreset();
// Int 21h 5Ch: the whole file locked against other programs' locks (SHARE's record locking), until
// it is closed; 0, or -1 with DOSERR_LOCK_VIOLATION when another program holds a lock on it.
int dos_lock(int handle);
// The PC's own (DOS has no links): the DOS path of the file that `path`, a host symbolic link,
// names, links to links followed; `path` itself when it is no link. Into `result` of `size` bytes;
// 0, or -1 for a loop of links or a result that does not fit.
int dos_link_target(const char* path, char* result, unsigned size);
// The PC's own: `from` renamed onto `to` in one step, replacing an ordinary file DOS may write
// (DOS's rename refuses any target, so a whole-or-nothing save could not be had). 0 or -1.
int dos_replace(const char* from, const char* to);
// The DOS error code of the last call that failed.
int dos_error();
// Whether `path` names an existing file.
bool dos_exists(const char* path);
// The host path a DOS path stands for, for code that hands it to the host's own file calls;
// empty when the path names no drive this PC has.
std::string dos_host_path(const char* path);
