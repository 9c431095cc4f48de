// grvtool builtin intro|default|bye OUT: a built-in program written as a drum file.
#include <fstream>
#include <iterator>
#include <vector>

#include "grvkern.h"
#include "grvtool.h"
#include "outfile.h"
#include "whole_file.h"

int cmd_builtin(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    return usage_error("builtin");
  }
  // Checked before the PC is built, so a wrong name is answered with the three choices.
  if (args[0] != "intro" && args[0] != "default" && args[0] != "bye") {
    return fail("no built-in program " + args[0] + " (intro, default or bye)");
  }
  const ToolPc pc;
  if (!kernel_up() || !load_program("builtin:" + args[0])) {
    return EXIT_FAIL;
  }
  // dsq_save takes a DOS name, so the program goes to a scratch file first and is read back by its
  // host path.
  Scratch scratch;
  if (!scratch.ok()) {
    return fail("no scratch directory");
  }
  if (!dsq_save(scratch.dos("PROGRAM.GRV").c_str())) {
    return fail(args[1] + ": " + dsq_file_errmsg());
  }
  // Written in place of the target only once it is whole.
  std::ifstream in(scratch.host("PROGRAM.GRV"), std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  std::string why;
  // A file that did not open has failbit set without eofbit and stops here; otherwise the empty
  // vector would be written out as the drum file.
  if (!in.good() && !in.eof()) {
    return fail(args[1] + ": cannot write it out");
  }
  if (!pc::write_whole_file(args[1], bytes.data(), bytes.size(), why)) {
    return fail(cannot_write(args[1], why));
  }
  return EXIT_OK;
}
