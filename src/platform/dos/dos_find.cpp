/*
 * Serves DOS wildcard searches from host directories. find_first lists the whole directory at
 * once, filters it by name and attributes, and returns the first match. The others wait in
 * searches_ under a number hidden in the block's reserved bytes, which find_next reads back to
 * hand out the next one. The caller must therefore keep those bytes intact between calls, and
 * changes made to the directory meanwhile do not show.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "dos_services.h"

namespace fs = std::filesystem;

namespace pc {

namespace {

constexpr char SEARCH_MAGIC = 'G';

bool char_matches(char p, char c) {
  return std::tolower(static_cast<unsigned char>(p)) == std::tolower(static_cast<unsigned char>(c));
}

// One part (name or extension) against its DOS wildcard, in one pass as DOS matches: * takes
// the rest of the part whatever follows it in the pattern, ? one character or, at the end of the
// name, none.
bool part_matches(const char* p, const char* n) {
  for (; *p; ++p) {
    if (*p == '*') return true;
    if (*p == '?') {
      if (*n) ++n;
      continue;
    }
    if (!*n || !char_matches(*p, *n)) return false;
    ++n;
  }
  return *n == '\0';
}

// The last dot divides: a.tar.gz gives a.tar and gz. The two directory names stay whole, or ".."
// would become "." with an empty extension.
void split(const std::string& s, std::string& base, std::string& ext) {
  const std::size_t dot = s.rfind('.');
  if (s == "." || s == ".." || dot == std::string::npos) {
    base = s;
    ext.clear();
  } else {
    base = s.substr(0, dot);
    ext = s.substr(dot + 1);
  }
}

// With the parts matched separately, *.* also takes README, whose extension is empty, while *
// alone takes only names with an empty extension.
bool name_matches(const std::string& pattern, const std::string& name) {
  std::string pb, pe, nb, ne;
  split(pattern, pb, pe);
  split(name, nb, ne);
  return part_matches(pb.c_str(), nb.c_str()) && part_matches(pe.c_str(), ne.c_str());
}

void dos_stamp(std::time_t t, unsigned short& dos_time, unsigned short& dos_date) {
  std::tm tm{};
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) {  // DOS dates start in 1980
    dos_time = 0;
    dos_date = (1 << 5) | 1;
    return;
  }
  // The year has seven bits, so 2107 is the last that fits.
  const int year = std::min(tm.tm_year - 80, 127);
  // Seconds are stored in twos to fit five bits: 13:45:30 packs as 13, 45 and 15, giving 6DAFh.
  dos_time = static_cast<unsigned short>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
  dos_date = static_cast<unsigned short>(year << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
}

bool make_entry(const std::string& dir, const std::string& name, ffblk& e) {
  // Leaves room for the terminator. A longer name is skipped, since a cut one would not open the
  // file.
  if (name.size() >= sizeof e.ff_name) return false;
  struct stat st {};
  // stat follows links, so a link is listed as its target and a dangling one is left out.
  if (::stat((fs::path(dir) / name).c_str(), &st) != 0) return false;
  e = ffblk{};
  if (S_ISDIR(st.st_mode))
    e.ff_attrib = FA_DIREC;
  else if (S_ISREG(st.st_mode))
    e.ff_attrib = FA_ARCH;
  else
    return false;  // devices, pipes and sockets have no DOS form
  if (!(st.st_mode & S_IWUSR)) e.ff_attrib |= FA_RDONLY;
  // Host names that start with a dot are hidden, as the host's own listings keep them.
  if (name[0] == '.' && name != "." && name != "..") e.ff_attrib |= FA_HIDDEN;
  dos_stamp(st.st_mtime, e.ff_ftime, e.ff_fdate);
  e.ff_fsize = S_ISDIR(st.st_mode) ? 0 : static_cast<long>(st.st_size);
  std::memcpy(e.ff_name, name.c_str(), name.size() + 1);
  return true;
}

// Must run after an entry is copied into the block, because the copy overwrites the reserved
// bytes. memcpy is used as the number sits at an unaligned offset.
void set_search_id(ffblk& b, uint32_t id) {
  std::memset(b.ff_reserved, 0, sizeof b.ff_reserved);
  b.ff_reserved[0] = SEARCH_MAGIC;
  std::memcpy(b.ff_reserved + 1, &id, sizeof id);
}

}  // namespace

int Dos::find_first(const char* pattern, ffblk* block, int attrib) {
  if (!pattern || !block) return -1;
  std::string s(pattern);
  std::replace(s.begin(), s.end(), '/', '\\');
  std::size_t cut = s.rfind('\\');
  // A drive without a backslash still splits off: C:*.TXT gives C: and *.TXT.
  if (cut == std::string::npos && s.size() >= 2 && s[1] == ':') cut = 1;
  const std::string dir_part = cut == std::string::npos ? "" : s.substr(0, cut + 1);
  const std::string name_part = cut == std::string::npos ? s : s.substr(cut + 1);
  if (name_part.empty()) return -1;
  const auto dir = host_path(dir_part.empty() ? "." : dir_part.c_str());
  std::error_code ec;
  if (!dir || !fs::is_directory(*dir, ec)) return -1;

  std::vector<std::string> names;
  for (fs::directory_iterator it(*dir, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  // Added after sorting so that they come first; the host's root has neither.
  if (*dir != "/") names.insert(names.begin(), {".", ".."});

  // Ordinary files always; hidden entries and directories only when asked for.
  const int wanted = FA_HIDDEN | FA_SYSTEM | FA_DIREC;
  Search search;
  for (const std::string& name : names) {
    ffblk e;
    if (!name_matches(name_part, name) || !make_entry(*dir, name, e)) continue;
    // Drops an entry carrying a bit of these three that the caller did not ask for. Read-only and
    // archive bits never exclude one.
    if ((e.ff_attrib & wanted & ~attrib) != 0) continue;
    search.entries.push_back(e);
  }
  if (search.entries.empty()) return -1;

  const uint32_t id = next_search_++;
  *block = search.entries[0];
  set_search_id(*block, id);
  search.next = 1;
  // A single match is not stored: the next find_next finds no such number and reports the end.
  if (search.entries.size() > 1) {
    // A program may abandon a search halfway, so the table is bounded; a search dropped here ends
    // early with -1.
    if (searches_.size() >= MAX_SEARCHES) searches_.erase(searches_.begin());
    searches_.emplace(id, std::move(search));
  }
  return 0;
}

int Dos::find_next(ffblk* block) {
  if (!block || block->ff_reserved[0] != SEARCH_MAGIC) return -1;
  uint32_t id = 0;
  std::memcpy(&id, block->ff_reserved + 1, sizeof id);
  const auto it = searches_.find(id);
  if (it == searches_.end()) return -1;
  Search& s = it->second;
  *block = s.entries[s.next++];
  set_search_id(*block, id);
  // Dropping the search with its last entry keeps next within the list and makes the following
  // call return -1.
  if (s.next >= s.entries.size()) searches_.erase(it);
  return 0;
}

}  // namespace pc
