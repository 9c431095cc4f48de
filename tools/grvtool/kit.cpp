// grvtool kit DIR: every instrument of the built-in kit as DIR/KEY.wav, the samples as played.
// grvtool kit export DIR [--kit FILE]: every instrument of the kit in use, every sample of its
// recording, and DIR/kit.txt, the list that kit build makes the same kit of again.
// grvtool kit build LIST OUT.KIT: a kit file from a list of sound files.
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "datastorage.h"
#include "dos_names.h"
#include "grvkern.h"
#include "grvtool.h"
#include "kit_build.h"
#include "kitfile.h"
#include "outfile.h"

namespace fs = std::filesystem;

namespace {

int cmd_kit_played(const std::vector<std::string>& args) {
  if (!kernel_up()) {
    return EXIT_FAIL;
  }
  if (inst_ttl == 0) {
    return fail("the built-in kit has no instruments");
  }
  std::error_code ec;
  fs::create_directories(args[0], ec);
  if (!fs::is_directory(args[0], ec)) {
    return fail(args[0] + ": not a directory");
  }
  for (int i = 0; i < inst_ttl; ++i) {
    const INST& ins = inst[i];
    std::vector<uint8_t> bytes(ins.len);
    // Back to the unsigned bytes of the recording.
    for (uint16_t n = 0; n < ins.len; ++n) {
      bytes[n] = static_cast<uint8_t>(ins.sample[n]) ^ 0x80;
    }
    const fs::path out = fs::path(args[0]) / (std::to_string(ins.midicode) + ".wav");
    std::string why;
    if (!write_wav(out, bytes, 1, why)) {
      return fail(out.string() + ": cannot write: " + why);
    }
    std::printf("%2d  %3d  %-11s  %5u\n", i, ins.midicode, ins.name, ins.len);
  }
  return EXIT_OK;
}

void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// 8-bit unsigned mono PCM at 10,000 frames a second.
std::vector<uint8_t> mono_wav(const std::vector<uint8_t>& samples) {
  std::vector<uint8_t> b;
  const auto n = static_cast<uint32_t>(samples.size());
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  put32(b, 36 + n + (n & 1));
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(b, 16);
  put16(b, 1);  // PCM
  put16(b, 1);
  put32(b, kitfile::SAMPLE_RATE);
  put32(b, kitfile::SAMPLE_RATE);
  put16(b, 1);
  put16(b, 8);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(b, n);
  b.insert(b.end(), samples.begin(), samples.end());
  if (n & 1) b.push_back(0);
  return b;
}

bool write_whole(const fs::path& path, const std::vector<uint8_t>& bytes) {
  OutFile f;
  std::string why;
  if (!f.open(path, why) || !f.write_all(bytes.data(), bytes.size())) {
    if (why.empty()) why = os_reason(errno);
    f.discard();
    fail(cannot_write(path.string(), why));
    return false;
  }
  if (!f.commit(why)) {
    fail(cannot_write(path.string(), why));
    return false;
  }
  return true;
}

int cmd_kit_export(std::vector<std::string> args) {
  if (const int status = choose_kit(args, "kit export")) {
    return status;
  }
  if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
    return usage_error("kit export");
  }
  const fs::path dir = args[0];
  // The recordings as stored: read again from the kit file, or from the built-in block, whose
  // samples the kernel has not been set up to change in this run.
  kitfile::Kit kit;
  std::string why;
  const bool read = kit_file_in_use().empty()
                        ? kitfile::read_block_instruments(datastorage, datastorage_len, kit, why)
                        : kitfile::read_kit_file(kit_file_in_use(), kit, why);
  if (!read) {
    return fail("the kit in use: " + why);
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!fs::is_directory(dir, ec)) {
    return fail(dir.string() + ": not a directory");
  }
  std::string list =
      "# grvtool kit export: every instrument of the kit, in its order. grvtool kit build\n"
      "# kit.txt OUT.KIT makes the same kit again.\n";
  for (std::size_t i = 0; i < kit.instruments.size(); ++i) {
    const kitfile::Instrument& in = kit.instruments[i];
    const std::string file = std::to_string(in.key) + ".wav";
    if (!write_whole(dir / file, mono_wav(in.samples))) {
      return EXIT_FAIL;
    }
    list += std::to_string(in.key) + " \"" + in.name + "\" " + file + "\n";
    std::printf("%2zu  %3d  %-9s  %5zu\n", i, in.key, in.name.c_str(), in.samples.size());
  }
  return write_whole(dir / "kit.txt", std::vector<uint8_t>(list.begin(), list.end())) ? EXIT_OK
                                                                                      : EXIT_FAIL;
}

int cmd_kit_build(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0].rfind("--", 0) == 0 || args[1].rfind("--", 0) == 0) {
    return usage_error("kit build");
  }
  fs::path list;
  if (!find_input(args[0], list)) {
    return EXIT_FAIL;
  }
  kitfile::Kit kit;
  std::vector<std::string> notes;
  std::string why;
  // Each file is found as inputs are: as written, else without regard to case.
  const bool built = kitbuild::build(list, args[0], kit, notes, why, [](const fs::path& p) {
    return pc::dos_match_host_path(p.string());
  });
  for (const std::string& n : notes) {
    std::fprintf(stderr, "grvtool: %s\n", n.c_str());
  }
  if (!built) {
    return fail(why + "; " + args[1] + " not written");
  }
  if (!write_whole(args[1], kitfile::kit_bytes(kit))) {
    return EXIT_FAIL;
  }
  for (std::size_t i = 0; i < kit.instruments.size(); ++i) {
    const kitfile::Instrument& in = kit.instruments[i];
    std::printf("%2zu  %3d  %-9s  %5zu samples  %5.2f s\n", i, in.key, in.name.c_str(),
                in.samples.size(), static_cast<double>(in.samples.size()) / kitfile::SAMPLE_RATE);
  }
  return EXIT_OK;
}

}  // namespace

int cmd_kit(const std::vector<std::string>& args) {
  // One argument is the command as it always was, whatever the directory is called.
  if (args.size() == 1) {
    return cmd_kit_played(args);
  }
  if (!args.empty() && args[0] == "export") {
    return cmd_kit_export({args.begin() + 1, args.end()});
  }
  if (!args.empty() && args[0] == "build") {
    return cmd_kit_build({args.begin() + 1, args.end()});
  }
  return usage_error("kit");
}
