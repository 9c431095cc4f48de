// grovik's own command line: the DOS program takes no arguments; the command answers --help and
// --version before any PC is built, and refuses everything else.
#pragma once

// -1 when the drum machine is to start; else the exit status, after what was asked is printed
// (0) or the usage line given on standard error (2).
int grovik_command_line(int argc, const char* const* argv);
