/*
 * Prints an export's failure against the input or the output by its kind, using os_reason when a
 * write error has no text.
 */
#include "export_out.h"
#include "grvtool.h"
#include "outfile.h"

int export_fail(const EXPORT_ERROR& error, const std::string& in, const std::string& out) {
  switch (error.kind) {
    case EXPORT_ERROR::Kind::program:
      return fail(in + ": " + error.text);
    case EXPORT_ERROR::Kind::too_long:
      return fail(out + ": " + error.text);
    default:
      return fail(cannot_write(out, !error.text.empty() ? error.text : os_reason(error.err)));
  }
}
