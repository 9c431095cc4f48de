// DOS files as the C run-time of the day handles them: binary files on small integer handles,
// with DOS paths (backslashes or slashes, drive C: the host's root, names matched without regard
// to case when they do not exist as written). Named apart from the host's open/read/write.
#pragma once

#include <string>

inline constexpr int DOS_RDONLY = 0;
inline constexpr int DOS_WRONLY = 1;
inline constexpr int DOS_RDWR = 2;

int dos_open(const char* path, int access);              // a handle, or -1
int dos_creat(const char* path, int attrib);             // created or emptied; a handle, or -1
int dos_read(int handle, void* buffer, unsigned bytes);  // bytes read, or -1
int dos_write(int handle, const void* buffer, unsigned bytes);  // bytes written, or -1
int dos_close(int handle);                                      // 0 or -1
long filelength(int handle);                                    // or -1
long dos_lseek(int handle, long offset, int whence);            // whence 0 start, 1 current, 2 end
int dos_unlink(const char* path);                               // 0 or -1
int dos_rename(const char* from, const char* to);  // 0 or -1; the target must not exist
// Whether `path` names an existing file.
bool dos_exists(const char* path);
// The host path a DOS path stands for, for code that hands it to the host's own file calls;
// empty when the path names no drive this PC has.
std::string dos_host_path(const char* path);
