// grvtool builtin intro|default|bye OUT: a built-in program written as a drum file.
#include <system_error>

#include "grvkern.h"
#include "grvtool.h"

namespace fs = std::filesystem;

int cmd_builtin(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    return usage_error("builtin");
  }
  if (args[0] != "intro" && args[0] != "default" && args[0] != "bye") {
    return fail("no built-in program " + args[0] + " (intro, default or bye)");
  }
  const ToolPc pc;
  if (!kernel_up() || !load_program("builtin:" + args[0])) {
    return EXIT_FAIL;
  }
  Scratch scratch;
  if (!scratch.ok()) {
    return fail("no scratch directory");
  }
  if (!dsq_save(scratch.dos("PROGRAM.GRV").c_str())) {
    return fail(args[1] + ": " + dsq_file_errmsg());
  }
  // Copied in place of the target only once it is whole.
  std::error_code ec;
  const fs::path out = args[1];
  const fs::path staged = out.string() + ".part";
  fs::copy_file(scratch.host("PROGRAM.GRV"), staged, fs::copy_options::overwrite_existing, ec);
  if (!ec) {
    fs::rename(staged, out, ec);
  }
  if (ec) {
    fs::remove(staged, ec);
    return fail(args[1] + ": cannot write");
  }
  return EXIT_OK;
}
