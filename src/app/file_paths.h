// Path bookkeeping of the file view, kept apart from the directory search: DOS paths of at most
// 79 characters, built by joining a directory and a name.
#pragma once

#include <cstddef>

// The path, a backslash and the name, with no second backslash after one that ends the path.
// 0, and `out` empty, when the result would not fit `size` bytes with its NUL.
int join_path(char* out, std::size_t size, const char* path, const char* name);

// The directory above `path`: back to the last backslash or colon, keeping the colon.
void parent_path(char* path);

// 1 when a name the directory search reports is one a DOS program could hold: at most 8
// characters, a dot and 3 more.
int fits_dos_name(const char* name);

// The drive, directory and name, without extension, of the file in use; empty for none.
void suggested_save_name(char* out, std::size_t size);

// The file in use becomes `path`; the rest of the field is zeros, as the settings file keeps it.
void set_current_file(const char* path);
