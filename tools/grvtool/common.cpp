/*
 * Carries out the steps the subcommands share, from choosing a kit to writing the finished WAV.
 * The order matters: the kit goes in before the kernel is set up, the program is loaded next, and
 * only then can a pattern be looked up or the song checked, since both read the kernel's tables.
 * Helpers such as find_input print their own failure, and the caller just passes it on;
 * read_drum_file and write_wav instead hand the reason back in `why` for the caller to print.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#include "dos_names.h"
#include "grvkern.h"
#include "grvtool.h"
#include "kit_choice.h"
#include "standard_pc.h"
#include "whole_file.h"

namespace fs = std::filesystem;

int fail(const std::string& message) {
  std::fprintf(stderr, "grvtool: %s\n", message.c_str());
  return EXIT_FAIL;
}

int usage_error(const char* subcommand) {
  std::fprintf(stderr, "grvtool: wrong arguments for %s (see grvtool --help)\n", subcommand);
  return EXIT_USAGE;
}

namespace {
bool refuse(const std::string& message) {
  fail(message);
  return false;
}
}  // namespace

namespace {
std::string chosen_kit;  // the host file of the kit in use; empty: the built-in one
}  // namespace

const std::string& kit_file_in_use() {
  return chosen_kit;
}

int choose_kit(std::vector<std::string>& args, const char* subcommand) {
  std::string name;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--kit") {
      // A second --kit is refused because `name` is already set; an empty value returns below
      // before the loop can come round again.
      if (i + 1 >= args.size() || !name.empty()) {
        return usage_error(subcommand);
      }
      name = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                 args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      if (name.empty()) {
        return fail("--kit takes a kit file (.KIT)");
      }
      // The erased pair leaves the next argument at index i, so the loop's ++i must land there
      // again. At i = 0 the unsigned index wraps around and the increment brings it back to 0.
      --i;
    }
  }
  if (name.empty()) {
    const char* env = std::getenv("GROVIK_KIT");
    name = env != nullptr ? env : "";
  }
  if (name.empty()) {
    return 0;
  }
  fs::path file;
  if (!find_input(name, file)) {
    return EXIT_FAIL;
  }
  std::string why;
  if (!kitfile::use_kit_file(file.string(), why)) {
    return fail("kit " + name + ": " + why);
  }
  // Recorded only after the kit was accepted, so kit_file_in_use does not name a refused one.
  chosen_kit = file.string();
  return 0;
}

int choose_kit_from_environment() {
  std::vector<std::string> none;
  return choose_kit(none, "");
}

bool kernel_up() {
  if (!dsq_setup_offline()) {
    fail(dsq_errmsg());
    return false;
  }
  return true;
}

ToolPc::ToolPc() {
  pc::PcOptions options;
  options.install_card = false;
  pc_ = std::make_unique<pc::Pc>(nullptr, options);
}

ToolPc::~ToolPc() = default;

Scratch::Scratch() {
  std::error_code ec;
  std::random_device rd;
  dir_ = fs::temp_directory_path(ec) / ("grvtool-" + std::to_string(rd()));
  // create_directories returns false for a directory that already exists, so ok_ is set only for
  // one this object made. The destructor relies on that, because it deletes the whole tree.
  ok_ = !ec && fs::create_directories(dir_, ec) && !ec;
}

Scratch::~Scratch() {
  std::error_code ec;
  if (ok_) {
    fs::remove_all(dir_, ec);
  }
}

std::string Scratch::dos(const char* dos_name) const {
  // With dir_ as /tmp/grvtool-7, A.GRV becomes C:\tmp\grvtool-7\A.GRV.
  std::string s = "C:" + (dir_ / dos_name).string();
  for (char& c : s) {
    if (c == '/') {
      c = '\\';
    }
  }
  return s;
}

bool find_input(const std::string& name, fs::path& found) {
  if (name.empty()) {
    return refuse("an empty file name");
  }
  found = pc::dos_match_host_path(name);
  std::error_code ec;
  if (fs::is_regular_file(found, ec)) {
    return true;
  }
  // The first component that is not there, as written or in any case.
  fs::path at = found.root_path();
  for (const fs::path& part : found.relative_path()) {
    // symlink_status does not follow a link, so a dangling link as the last component counts as
    // present and ends in the "not a file" message.
    if (!fs::exists(fs::symlink_status(at / part, ec))) {
      return refuse(name + ": no such file (looked in " + at.string() + " for \"" + part.string() +
                    "\", as written and in any case)");
    }
    at /= part;
  }
  return refuse(name + ": not a file (" + found.string() + ")");
}

bool load_program(const std::string& in) {
  const std::string prefix = "builtin:";
  if (in.rfind(prefix, 0) == 0) {
    const std::string which = in.substr(prefix.size());
    const int16_t canned = which == "intro"     ? INTRO_GRV
                           : which == "default" ? DEFAULT_GRV
                           : which == "bye"     ? BYE_GRV
                                                : -1;
    if (canned < 0) {
      return refuse("unknown built-in program " + which);
    }
    if (!dsq_load_canned(canned)) {
      return refuse("built-in program " + which + ": " + dsq_file_errmsg());
    }
    return true;
  }
  fs::path file;
  if (!find_input(in, file)) {
    return false;
  }
  std::vector<uint8_t> bytes;
  std::string why;
  if (!read_drum_file(file, bytes, why)) {
    return refuse(in + ": " + why);
  }
  if (!dsq_load_image(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
    return refuse(in + ": not loaded: " + dsq_file_errmsg());
  }
  return true;
}

bool read_drum_file(const fs::path& file, std::vector<uint8_t>& out, std::string& why) {
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one; the S_ISREG test then refuses both. Checking the
  // open descriptor, not the path, makes the checks and the reads concern the same file.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    why = std::string("cannot read: ") + std::strerror(errno);
    if (fd >= 0) {
      ::close(fd);
    }
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    why = "not a file";
    return false;
  }
  if (static_cast<std::uintmax_t>(st.st_size) > DRUM_FILE_MAX) {
    ::close(fd);
    why = std::to_string(st.st_size) + " bytes, far more than a drum file holds";
    return false;
  }
  // What the program reads of a drum file, and no more: bytes after the song are not read.
  out.assign(DRUM_FILE_BYTES, 0);
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      why = std::string("cannot read: ") + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Drops the zero fill after a short file, so the caller sees only bytes that were read. An empty
  // file gives an empty vector and still succeeds.
  out.resize(got);
  return true;
}

bool parse_count(const std::string& text, int lo, int hi, int& out) {
  // Six digits keep v at 999,999 or less, so the sum below cannot overflow an int. Leading zeros
  // count towards the six: "042" gives 42, but "0000007" is refused. `out` is left alone on
  // failure.
  if (text.empty() || text.size() > 6) {
    return false;
  }
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) {
    return false;
  }
  out = v;
  return true;
}

namespace {
void le32(std::vector<uint8_t>& f, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    // Lowest byte first: 10,000 is 0x2710 and goes out as 10 27 00 00.
    f.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
}
void le16(std::vector<uint8_t>& f, uint16_t v) {
  f.push_back(static_cast<uint8_t>(v));
  f.push_back(static_cast<uint8_t>(v >> 8));
}
void text(std::vector<uint8_t>& f, const char* s) {
  f.insert(f.end(), s, s + std::strlen(s));
}
}  // namespace

bool write_wav(const fs::path& path, const std::vector<uint8_t>& bytes, int channels,
               std::string& why) {
  std::vector<uint8_t> f;
  const auto data_len = static_cast<uint32_t>(bytes.size());
  f.reserve(44 + bytes.size() + 1);
  text(f, "RIFF");
  // The RIFF size leaves out its own first 8 bytes but counts the pad byte, while the data size
  // further down does not. Five data bytes give 36 + 5 + 1 = 42 here, in a file of 50 bytes.
  le32(f, 36 + data_len + (data_len & 1));
  text(f, "WAVEfmt ");
  le32(f, 16);
  le16(f, 1);  // PCM
  le16(f, static_cast<uint16_t>(channels));
  le32(f, OUTPUT_RATE);
  le32(f, OUTPUT_RATE * static_cast<uint32_t>(channels));
  le16(f, static_cast<uint16_t>(channels));
  le16(f, 8);
  text(f, "data");
  le32(f, data_len);
  if (channels == 2) {
    // WAV frames are left, right; the kernel's frames are right, left.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      f.push_back(bytes[i + 1]);
      f.push_back(bytes[i]);
    }
  } else {
    f.insert(f.end(), bytes.begin(), bytes.end());
  }
  if (data_len & 1) {
    f.push_back(0);
  }
  // Whole or not at all: a full disk leaves the file that was there.
  return pc::write_whole_file(path.string(), f.data(), f.size(), why);
}

int parse_program_choices(const std::vector<std::string>& args, const char* subcommand,
                          std::size_t files, PROGRAM_CHOICES& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A choice that comes last without its value fails this test and falls through to the "--"
    // branch, which is a usage error. A value is taken as it stands, even one that begins with
    // "--".
    const bool has_value = i + 1 < args.size();
    if (a == "--pattern" && has_value) {
      out.pattern = args[++i];
      // An empty `pattern` means the whole song to apply_pattern_choice, so an empty value must be
      // stopped here.
      if (out.pattern.empty()) {
        return fail("--pattern takes a pattern's number (0 to 39) or its name");
      }
    } else if (a == "--loops" && has_value) {
      if (!parse_count(args[++i], 1, RENDER_MAX_LOOPS, out.req.loops)) {
        return fail("--loops takes a count from 1 to 1000");
      }
    } else if (a == "--stereo") {
      out.req.stereo = true;
    } else if (a == "--config" && has_value) {
      out.config = args[++i];
    } else if (a.rfind("--", 0) == 0) {
      return usage_error(subcommand);
    } else {
      out.files.push_back(a);
    }
  }
  if (out.files.size() != files) {
    return usage_error(subcommand);
  }
  return 0;
}

namespace {
bool same_name(const char* stored, const std::string& given) {
  if (std::strlen(stored) != given.size()) {
    return false;
  }
  for (std::size_t i = 0; i < given.size(); ++i) {
    // tolower is undefined for negative values other than EOF, so each char goes through unsigned
    // char first.
    if (std::tolower(static_cast<unsigned char>(stored[i])) !=
        std::tolower(static_cast<unsigned char>(given[i]))) {
      return false;
    }
  }
  return true;
}
}  // namespace

int find_pattern(const std::string& choice) {
  // A choice made only of digits is taken as a number and not tried as a name, so a pattern named
  // "12" can be reached only by its own number.
  const bool digits = !choice.empty() && std::all_of(choice.begin(), choice.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
  if (digits) {
    int n = 0;
    if (!parse_count(choice, 0, MAX_PATTERNS - 1, n)) {
      fail(
          "--pattern takes a pattern number from 0 to 39 or a pattern's name; there is no "
          "pattern " +
          choice);
      return -1;
    }
    return n;
  }
  std::vector<int> found;
  // Goes through the whole table instead of stopping at the first match, so that a shared name is
  // refused with the numbers to choose from. The slot found may lie past pattern_ttl; cmd_grid
  // checks for that itself.
  for (int i = 0; i < MAX_PATTERNS; ++i) {
    if (same_name(pattern[i].name, choice)) {
      found.push_back(i);
    }
  }
  if (found.empty()) {
    fail("--pattern \"" + choice + "\": no pattern has that name (grvtool info lists them)");
    return -1;
  }
  if (found.size() > 1) {
    std::string numbers;
    for (std::size_t k = 0; k < found.size(); ++k) {
      // Patterns 3, 7 and 12 are joined as "3, 7 and 12".
      numbers += (k == 0 ? "" : k + 1 == found.size() ? " and " : ", ") + std::to_string(found[k]);
    }
    fail("--pattern \"" + choice + "\": patterns " + numbers +
         " have that name; give the number of the one meant");
    return -1;
  }
  return found[0];
}

bool apply_pattern_choice(PROGRAM_CHOICES& choices) {
  if (choices.pattern.empty()) {
    choices.req.pattern = -1;
    return true;
  }
  choices.req.pattern = find_pattern(choices.pattern);
  return choices.req.pattern >= 0;
}

bool check_playable(const std::string& in, const RENDER_REQUEST& req) {
  // A forced pattern always plays; a song needs one line that plays a pattern.
  if (req.pattern >= 0) {
    return true;
  }
  // Song code 0 marks a line that plays a pattern. The second bound keeps the index inside the
  // table if the header's count is larger.
  for (int i = 0; i < grvhdr.song_ttl && i < MAX_SONG_LINES; ++i) {
    if (song[i].songcode == 0) {
      return true;
    }
  }
  fail(in + ": the song is empty; --pattern N plays one pattern (N its number or name, as " +
       "grvtool info " + in + " lists them)");
  return false;
}

bool read_config_file(const std::string& path) {
  fs::path file;
  if (!find_input(path, file)) {
    return false;
  }
  // The program reads the 616 bytes of its record and no more; nothing is copied anywhere.
  std::ifstream src(file, std::ios::binary);
  std::vector<char> record(sizeof(GRVCFG));
  src.read(record.data(), static_cast<std::streamsize>(record.size()));
  // A file shorter than the record sets eofbit and failbit but not badbit, so it goes on with the
  // count really read, and dsq_read_cfg_image decides whether that is enough.
  if (src.bad()) {
    fail(path + ": cannot read");
    return false;
  }
  if (!dsq_read_cfg_image(reinterpret_cast<const uint8_t*>(record.data()),
                          static_cast<uint32_t>(src.gcount()))) {
    fail(path + ": not a configuration file");
    return false;
  }
  return true;
}
