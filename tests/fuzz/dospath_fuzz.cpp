// DOS paths and the directory search. Each line of the input is one call, chosen by its first
// byte, on a small tree of files and directories (long names, dots, mixed case, hidden names,
// a link, a dangling link): findfirst and findnext with wildcards and attributes, changing the
// current directory, opening and reading a file, and the run-time library's path splitter
// (fnsplit, default_filename, extract_filename) into buffers of exactly DOS's widths. Calls that
// would reach outside the tree are skipped, so the host's own files are never touched.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common.h"
#include "dir.h"
#include "dos_services.h"
#include "dosio.h"
#include "loadfile.h"

namespace fs = std::filesystem;

namespace {

const fs::path& tree() {
  static const fs::path root = [] {
    fs::path t = fuzz::scratch() / "tree";
    const char* files[] = {
        "ROCK.GRV",
        "rock.grv",
        "Funk1.grv",
        "a.b.c",
        "noext",
        ".hidden",
        "GROVIK.CFG",
        "exactly8.grv",
        "ninechars.grv",
        "name.long",
        "a name with spaces and a long tail of sixty characters or so.grv",
        "SUB/BEAT.GRV",
        "SUB/deeper/x.grv",
        "SUB/deeper/even deeper/y.grv",
        "Mixed Case Dir/Song.GRV",
        ".hidden dir/secret.grv",
    };
    std::error_code ec;
    for (const char* f : files) {
      const fs::path p = t / f;
      fs::create_directories(p.parent_path(), ec);
      const std::string body = std::string("contents of ") + f;
      fuzz::write_bytes(p, reinterpret_cast<const uint8_t*>(body.data()), body.size());
    }
    fs::create_directories(t / "empty dir", ec);
    fs::create_symlink("ROCK.GRV", t / "link.grv", ec);
    fs::create_symlink("nowhere.grv", t / "dangling.grv", ec);
    return t;
  }();
  return root;
}

bool inside_tree(const std::string& host) {
  if (host.empty()) return false;
  const std::string p = fs::path(host).lexically_normal().string();
  const std::string t = tree().string();
  return p == t || p.rfind(t + "/", 0) == 0;
}

std::string dos_of(const fs::path& p) {
  return pc::Dos::dos_form(p.string());
}

// Every entry findfirst and findnext report, checked as they come.
void search(const std::string& pattern, int attrib) {
  std::string dir = pattern;
  std::replace(dir.begin(), dir.end(), '/', '\\');
  const std::size_t cut = dir.rfind('\\');
  dir = cut == std::string::npos ? "." : dir.substr(0, cut + 1);
  if (!inside_tree(dos_host_path(dir.c_str()))) return;
  ffblk f{};
  std::vector<std::string> names;
  for (int r = findfirst(pattern.c_str(), &f, attrib); r == 0; r = findnext(&f)) {
    FUZZ_CHECK(names.size() < 64, "the search does not end");
    FUZZ_CHECK(std::memchr(f.ff_name, 0, sizeof f.ff_name) != nullptr, "a name without its end");
    FUZZ_CHECK(f.ff_name[0] != '\0', "an empty name");
    if (f.ff_attrib & FA_DIREC) FUZZ_CHECK(attrib & FA_DIREC, "a directory not asked for");
    if (f.ff_attrib & FA_HIDDEN) FUZZ_CHECK(attrib & FA_HIDDEN, "a hidden entry not asked for");
    names.emplace_back(f.ff_name);
  }
  std::size_t first = 0;
  while (first < names.size() && (names[first] == "." || names[first] == "..")) ++first;
  FUZZ_CHECK(std::is_sorted(names.begin() + static_cast<long>(first), names.end()),
             "names out of byte order");
  FUZZ_CHECK(std::adjacent_find(names.begin(), names.end()) == names.end(), "a name twice");
  FUZZ_CHECK(findnext(&f) == -1, "the search goes on after its end");
}

void change_dir(const std::string& path) {
  if (!inside_tree(dos_host_path(path.c_str()))) return;
  if (dos_chdir(path.c_str()) == 0)
    FUZZ_CHECK(inside_tree(pc::current_dos().current_dir()), "a current directory elsewhere");
  char dir[MAXDIR];
  if (getcurdir(0, dir) == 0)
    FUZZ_CHECK(std::memchr(dir, 0, sizeof dir) != nullptr, "getcurdir without its end");
}

void open_read(const std::string& path) {
  if (!inside_tree(dos_host_path(path.c_str()))) return;
  const int h = dos_open(path.c_str(), DOS_RDONLY);
  if (h < 0) return;
  char buf[128];
  const int n = dos_read(h, buf, sizeof buf);
  FUZZ_CHECK(n >= 0 && n <= static_cast<int>(sizeof buf), "a read of another size");
  FUZZ_CHECK(filelength(h) >= n, "a file shorter than what was read");
  FUZZ_CHECK(dos_close(h) == 0, "a handle that does not close");
}

// The splitter writes into buffers of exactly DOS's widths, each its own allocation, so that a
// byte past one is seen.
void split(const std::string& path) {
  auto drive = std::make_unique<char[]>(MAXDRIVE);
  auto dir = std::make_unique<char[]>(MAXDIR);
  auto name = std::make_unique<char[]>(MAXFILE);
  auto ext = std::make_unique<char[]>(MAXEXT);
  const int flags = fnsplit(path.c_str(), drive.get(), dir.get(), name.get(), ext.get());
  FUZZ_CHECK(((flags & FN_DRIVE) != 0) == (drive[0] != '\0'), "drive flag");
  FUZZ_CHECK(((flags & FN_DIRECTORY) != 0) == (dir[0] != '\0'), "directory flag");
  FUZZ_CHECK(((flags & FN_FILENAME) != 0) == (name[0] != '\0'), "name flag");
  FUZZ_CHECK(((flags & FN_EXTENSION) != 0) == (ext[0] != '\0'), "extension flag");
  FUZZ_CHECK(ext[0] == '\0' || ext[0] == '.', "an extension without its dot");
}

void complete(const std::string& spec, const std::string& def) {
  auto result = std::make_unique<char[]>(MAXPATH);
  default_filename(spec.c_str(), def.c_str(), result.get());
  // What it makes splits again into the same path, unless a directory was "." or ".." without
  // its backslash: the parts are joined as they are, so "..", "X" gives "..X", as the original
  // program makes it.
  const std::string made = result.get();
  if (made.empty()) return;
  for (const std::string* p : {&spec, &def}) {
    char d[MAXDIR];
    fnsplit(p->c_str(), nullptr, d, nullptr, nullptr);
    const std::size_t n = std::strlen(d);
    if (n > 0 && d[n - 1] != '\\' && d[n - 1] != '/') return;
  }
  auto again = std::make_unique<char[]>(MAXPATH);
  default_filename(made.c_str(), "", again.get());
  FUZZ_CHECK(made == again.get(), made + " completed again is " + again.get());
}

void extract(const std::string& path, int flags) {
  const char* part = extract_filename(path.c_str(), flags);
  FUZZ_CHECK(part != nullptr && std::strlen(part) < MAXPATH, "extract_filename");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ensure_pc();
  const std::string root = dos_of(tree());
  if (dos_chdir(root.c_str()) != 0) fuzz::fail("cannot enter the tree");
  const int open_before = pc::current_dos().open_files();
  const std::vector<std::string> calls = fuzz::lines(data, size, 16);
  for (const std::string& line : calls) {
    if (line.empty()) continue;
    const std::string arg = line.substr(1);
    static const int attribs[] = {0, FA_DIREC, FA_HIDDEN, FA_DIREC | FA_HIDDEN};
    switch (static_cast<unsigned char>(line[0]) % 6) {
      case 0:
        search(arg.size() > 1 ? arg.substr(1) : std::string("*.*"),
               attribs[arg.empty() ? 0 : static_cast<unsigned char>(arg[0]) % 4]);
        break;
      case 1:
        change_dir(arg);
        break;
      case 2:
        open_read(arg);
        break;
      case 3:
        split(arg);
        break;
      case 4: {
        const std::size_t bar = arg.find('|');
        complete(arg.substr(0, bar), bar == std::string::npos ? ".GRV" : arg.substr(bar + 1));
        break;
      }
      default:
        extract(arg.size() > 1 ? arg.substr(1) : arg,
                arg.empty() ? 6 : static_cast<unsigned char>(arg[0]) & 31);
        break;
    }
  }
  FUZZ_CHECK(pc::current_dos().open_files() == open_before, "a file left open");
  return 0;
}
