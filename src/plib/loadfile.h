// LOADFILE: DOS path utilities for the drum-file commands. A path splits into a drive (letter
// and colon), a directory (with its backslashes), a file name and an extension (with its dot).
#pragma once

#include "dir.h"

// Parts of a path, in the flags of extract_filename and as reported by fnsplit.
inline constexpr int FN_WILDCARDS = 1;
inline constexpr int FN_EXTENSION = 2;
inline constexpr int FN_FILENAME = 4;
inline constexpr int FN_DIRECTORY = 8;
inline constexpr int FN_DRIVE = 16;

// The widths of the run-time library's splitter (MAXPATH, MAXDIR, ...) are the C library's.

// Splits `path` into its parts and returns the flags of the parts present. A name or extension
// longer than DOS allows is cut to its 8 or 3 characters, as DOS itself reads such a name. A
// drive or directory that does not fit is not cut (it would name another place): the result is
// then 0 with every part empty. Null destinations are skipped.
int fnsplit(const char* path, char* drive, char* dir, char* name, char* ext);

// The chosen parts of `spec` (FN_ flags), concatenated in the order drive, directory, name,
// extension. The text lives in a static buffer until the next call.
char* extract_filename(const char* spec, int extract_flags);

// Completes `spec` from `defspec`: each part comes from `defspec` when it has it and `spec`
// does not, otherwise from `spec`. `result` holds at least MAXPATH characters. An unusable path
// (one whose directory does not fit) gives an empty result, which no file open accepts.
void default_filename(const char* spec, const char* defspec, char* result);

// The file named by `path` with the extension `ext` (".GRV"; "" for none): in place of the one
// it has when `replace` is 1, only when it has none when 0. The name and its own extension are
// cut as DOS reads them; the drive and directory are kept whole, for the path limit alone
// bounds them: a DOS path holds at most MAXPATH - 1 characters. 1 with `result` (MAXPATH
// bytes) filled; 0 when no file is named (an empty name, a trailing separator, "." or ".."),
// -1 when the path would be too long; `result` is then empty.
int filename_with_ext(const char* path, const char* ext, int replace, char* result);
