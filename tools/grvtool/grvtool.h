// grvtool: drum files from the shell. Each subcommand lives in its own file and has one line
// in the table of main.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "render.h"

struct SUBCOMMAND {
  const char* name;
  const char* usage;                                 // the arguments, after the name
  const char* summary;                               // one line
  int (*run)(const std::vector<std::string>& args);  // args after the name; returns the status
};

int cmd_info(const std::vector<std::string>& args);
int cmd_builtin(const std::vector<std::string>& args);
int cmd_render(const std::vector<std::string>& args);
int cmd_midi(const std::vector<std::string>& args);
int cmd_play(const std::vector<std::string>& args);
int cmd_kit(const std::vector<std::string>& args);
int cmd_demo(const std::vector<std::string>& args);
int cmd_screens(const std::vector<std::string>& args);
int cmd_grid(const std::vector<std::string>& args);
int cmd_compile(const std::vector<std::string>& args);

// Exit statuses.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAIL = 1;
inline constexpr int EXIT_USAGE = 2;

// Prints "grvtool: <message>" on standard error and returns EXIT_FAIL.
int fail(const std::string& message);
int usage_error(const char* subcommand);
// An export's failure printed as "IN: why" (the program), "OUT: why" (too long) or "OUT: cannot
// write: why"; returns EXIT_FAIL.
struct EXPORT_ERROR;
int export_fail(const EXPORT_ERROR& error, const std::string& in, const std::string& out);

// The kit of `subcommand`: `--kit FILE` taken out of `args`, else GROVIK_KIT, else the built-in
// one. A kit file is found as inputs are, checked whole and put in the program image before
// the kernel is set up. 0 when the kit is in use, else the exit status, with the file's name
// and the reason printed.
int choose_kit(std::vector<std::string>& args, const char* subcommand);
// The same for the commands without --kit: GROVIK_KIT alone.
int choose_kit_from_environment();
// The host file of the kit choose_kit put in use; empty for the built-in kit.
const std::string& kit_file_in_use();

// Sets the kernel up without a sound card; false (with a message printed) when it cannot.
bool kernel_up();

// A standard PC without a card, for the commands that set the kernel up without one: the
// kernel's files go through its DOS, which starts in the host's current directory.
namespace pc {
class Pc;
}
class ToolPc {
 public:
  ToolPc();
  ~ToolPc();
  ToolPc(const ToolPc&) = delete;
  ToolPc& operator=(const ToolPc&) = delete;

 private:
  std::unique_ptr<pc::Pc> pc_;
};

// Host files reach the kernel under DOS names in a scratch directory of their own, so that
// host names of any length and case pass unchanged.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::filesystem::path host(const char* dos_name) const { return dir_ / dos_name; }
  std::string dos(const char* dos_name) const;  // the DOS path of a file in it
  bool ok() const { return ok_; }

 private:
  std::filesystem::path dir_;
  bool ok_ = false;
};

// The host file an input name means, found as the program finds files: each component as
// written, else without regard to case. False, with what was looked for printed, when there is
// no such file.
bool find_input(const std::string& name, std::filesystem::path& found);

// Loads IN (a drum file, or builtin:intro, builtin:default, builtin:bye) into the kernel.
bool load_program(const std::string& in);
// A drum file is at most 18,052 bytes; one far larger than that is refused at once.
inline constexpr std::uintmax_t DRUM_FILE_MAX = 1u << 20;
// The part of the file `file` that the program reads of a drum file, into `out`, nothing copied
// elsewhere; false with the reason (a file over DRUM_FILE_MAX, one that cannot be read).
bool read_drum_file(const std::filesystem::path& file, std::vector<uint8_t>& out, std::string& why);
bool parse_count(const std::string& text, int lo, int hi, int& out);

// The choices render and play share: the files, [--pattern N|NAME] [--loops N] [--stereo]
// [--config FILE]. The pattern is found only once the program is loaded (apply_pattern_choice).
struct PROGRAM_CHOICES {
  RENDER_REQUEST req;
  std::string pattern;  // as given to --pattern; empty: the song
  std::string config;
  std::vector<std::string> files;
};
// Reads the choices of `subcommand`, which takes exactly `files` file arguments. 0 when they are
// right, else the exit status, with the message printed.
int parse_program_choices(const std::vector<std::string>& args, const char* subcommand,
                          std::size_t files, PROGRAM_CHOICES& out);
// The pattern of the loaded program that `choice` names: a number is the pattern's number (0 to
// 39); anything else is a name, matched without regard to case. -1, with the message printed,
// for a number out of range, a name no pattern has, or a name two patterns share.
int find_pattern(const std::string& choice);
// Once the program is loaded: the pattern of --pattern into choices.req.pattern. False, with the
// message printed, when it names none.
bool apply_pattern_choice(PROGRAM_CHOICES& choices);
// Whether the loaded program has something to play for `req`; when the song is empty (or only
// skipped lines), says so and that --pattern plays one pattern, naming `in`.
bool check_playable(const std::string& in, const RENDER_REQUEST& req);
// Takes the volumes, pans, voices and stereo of the configuration file `path` into the kernel;
// false, with the message printed, when it is missing or not a configuration file.
bool read_config_file(const std::string& path);

// 8-bit unsigned PCM at 10,000 frames per second; stereo bytes as the kernel mixes them (the
// share that grows with the pan first), written with that first byte as the right channel.
bool write_wav(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, int channels,
               std::string& why);
