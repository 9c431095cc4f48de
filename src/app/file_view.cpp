// The file view: the drum files of one directory, then its subdirectories and its parent;
// browsing, loading with a confirmation, and saving under a typed name.
#include <cstdio>
#include <cstring>

#include "dir.h"
#include "file_paths.h"
#include "getkey.h"
#include "grvkern.h"
#include "grvmain.h"
#include "loadfile.h"
#include "undo_history.h"

namespace {

constexpr char PARENT_MARK = '\x18';  // arrow up
constexpr char SUBDIR_MARK = '\x19';  // arrow down

// The listed directory joined with a search pattern; the widest a listed path can give.
constexpr int SEARCHPATH_SIZE = CURRENT_PATH_SIZE + 8;

void add_line(char mark, const char* name) {
  char* line = wintext[filelist_ttl];
  // Names here are DOS names of at most 12 characters.
  if (mark != '\0')
    std::snprintf(line, WINTEXT_WIDTH + 1, "%c%.12s", mark, name);
  else
    std::snprintf(line, WINTEXT_WIDTH + 1, "%.12s", name);
  ++filelist_ttl;
}

}  // namespace

void make_file_window_display() {
  clear_window_text();
  filelist_ttl = 0;
  char searchpath[SEARCHPATH_SIZE];
  ffblk found{};
  join_path(searchpath, sizeof searchpath, current_path, "*.GRV");
  // Names a DOS search could not have reported are passed over.
  for (int r = findfirst(searchpath, &found, 0); r == 0 && filelist_ttl < FILELIST_MAX;
       r = findnext(&found))
    if (fits_dos_name(found.ff_name)) add_line('\0', found.ff_name);
  join_path(searchpath, sizeof searchpath, current_path, "*.*");
  for (int r = findfirst(searchpath, &found, FA_DIREC); r == 0 && filelist_ttl < FILELIST_MAX;
       r = findnext(&found)) {
    if (!(found.ff_attrib & FA_DIREC)) continue;
    if (found.ff_name[0] == '.') {
      if (found.ff_name[1] != '\0') add_line(PARENT_MARK, "..");
    } else if (fits_dos_name(found.ff_name)) {
      add_line(SUBDIR_MARK, found.ff_name);
    }
  }
  vid_display_new_window(filelist_ttl, searchpath);
}

int select_file(int idx) {
  if (idx < 0 || idx >= filelist_ttl) return 0;
  const char* line = wintext[idx];
  if (line[0] == SUBDIR_MARK) {
    char path[CURRENT_PATH_SIZE];
    if (!join_path(path, sizeof path, current_path, line + 1)) {
      vid_message("Path too long");
      return 0;
    }
    std::memcpy(current_path, path, sizeof current_path);
    make_file_window_display();
    return 0;
  }
  if (line[0] == PARENT_MARK) {
    parent_path(current_path);
    make_file_window_display();
    return 0;
  }
  char filename[WINTEXT_WIDTH + 1];
  std::memcpy(filename, line, sizeof filename);
  return read_program(filename);
}

int read_program(const char* filename) {
  if (!dfile_saved && !vid_yesto("Forget current program?")) {
    vid_message("");
    return 0;
  }
  char fullname[CURRENT_PATH_SIZE];
  if (!join_path(fullname, sizeof fullname, current_path, filename)) {
    vid_message("Path too long");
    return 0;
  }
  if (!dsq_load(fullname)) {
    vid_message("Error reading file");
    return 0;
  }
  dfile_saved = 1;
  undo_mark_file();
  set_current_file(fullname);
  relabel_all_patterns();
  vid_message("Program loaded");
  return 1;
}

void file_window_click(int line) {
  if (select_file(line)) goto_song_mode();
}

void save_program() {
  char name[CURRENT_PATH_SIZE];
  suggested_save_name(name, sizeof name);
  if (!vid_getstr("Save Filename: ", name, CURRENT_PATH_SIZE - 1, VC_LETTERS | VC_DIGITS)) {
    vid_message("");
    return;
  }
  if (name[0] == '\0') {
    vid_message("Not Saved");
    return;
  }
  char formed[MAXPATH];
  if (filename_with_ext(name, ".GRV", 1, formed) < 0) {
    vid_message("Path too long");
    return;
  }
  if (!dsq_save(name)) {
    vid_message("Error writing file");
    return;
  }
  set_current_file(name);
  vid_message("Program saved");
  dfile_saved = 1;
  undo_mark_file();
}
