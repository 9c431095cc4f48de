// What the fuzz targets share: a scratch directory of the process's own, a standard PC without
// a card for the kernel's files, the drum program's invariants checked from its documented rules,
// and the kernel's transport driven slice by slice into a sink that counts what it is handed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "machine.h"

namespace fuzz {

// Stops the run with a message, so libFuzzer keeps the input that led here.
[[noreturn]] void fail(const char* what, const std::string& detail = {});
#define FUZZ_CHECK(cond, detail) \
  ((cond) ? static_cast<void>(0) : ::fuzz::fail("check failed: " #cond, (detail)))

// A directory for this process's files, removed at exit.
const std::filesystem::path& scratch();
// The DOS path of a file in it.
std::string scratch_dos(const std::string& name);
void write_bytes(const std::filesystem::path& path, const uint8_t* data, std::size_t size);
std::vector<uint8_t> read_bytes(const std::filesystem::path& path);

// A host with speakers and no window: its clock moves only when the PC waits, and the speakers
// take their frames by that clock (so a card's blocks play out).
class SpeakerHost : public pc::Host {
 public:
  pc::Nanos now() override { return clock_; }
  void idle(pc::Nanos ns) override { clock_ += ns; }
  void pump(pc::Machine& machine) override;
  bool open_display(std::string& reason) override {
    reason = "no display";
    return false;
  }
  void close_display() override {}

 private:
  pc::Nanos clock_ = 0;
};

// A standard PC with no host and no card, built once: the DOS under the kernel's files.
void ensure_pc();
// The kernel set up offline with the built-in kit and fresh tables (every pattern its default,
// the header reset, the default settings).
void fresh_kernel();

// Every pattern of the table and every song line the header counts keep the rules a loaded
// program must keep; a breach stops the run.
void check_program();

// What the transport handed over for one run.
struct Played {
  long slices = 0;
  long frames = 0;  // stereo frames count once
  bool ended = false;
};
// Plays the song from its first line (pattern < 0) or pattern `pattern`, once, at the tempo in
// the header, and checks that every block is one slice of the length the tempo gives.
Played play_once(int pattern, bool stereo);
// Plays the song once (in stereo) and every pattern once (in mono). A play already made with
// the same resolution, hits, tempo and `salt` (what else the mix depends on: the settings, the
// kit) teaches nothing new and is skipped, so a campaign spends its time on new programs.
void play_program(uint64_t salt);
// Frames of one slice of a pattern of `slices_per_beat` at `tempo`, as the mixer makes them.
long slice_frames(int slices_per_beat, int tempo);

// A 64-bit digest, to remember what was played already.
uint64_t digest(const void* data, std::size_t size, uint64_t seed = 0);
// Whether `key` was seen before in this process (a bounded memory: old keys may be forgotten).
bool seen_before(uint64_t key);

// The input split at its newlines (the last piece may be empty).
std::vector<std::string> lines(const uint8_t* data, std::size_t size, std::size_t max_lines);

}  // namespace fuzz
