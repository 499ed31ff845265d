#ifndef BRACKENWOLD_APP_CAPTURED_OUTPUT_H_
#define BRACKENWOLD_APP_CAPTURED_OUTPUT_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lead_bytes.h"

namespace brackenwold::app {

// One rename a captured standard output records, as the run printed it:
// what it meant to do, not whether it happened.
struct CapturedRename {
  // The first line it stands on; a name holding CR LF spreads it over more.
  std::size_t line = 0;
  std::string old_path;
  std::string new_path;
};

struct CapturedReading {
  std::vector<CapturedRename> renames;
  // Lines left alone, each as "line N: reason"; the rest is read on.
  std::vector<std::string> refusals;
  // Lines skipped that say nothing of a rename, each as "line N: reason".
  std::vector<std::string> notes;
  // True when a refused line is one that no run could have written, so
  // that the capture was edited and nothing in it may be trusted.
  bool tampered = false;
  // Why the capture cannot be read at all, where it cannot.
  std::optional<std::string> unreadable;
};

// Reads a run's standard output as it was captured to a file: lines of
// "OLD => NEW", each split at the " => " where the new path is what the
// repair makes of the old one (see walk::ReportLineSplits), a line that
// splits more than one way being refused. Lines end in CR LF or, where a
// tool changed them, in LF alone; a CR LF inside a name joins lines again
// where the lines around it leave one reading only. A UTF-8 byte-order mark
// and empty lines at the end are passed over, and lines the program wrote
// to standard error, captured along with it, are skipped with a note. A
// capture saved as UTF-16LE (as PowerShell's ">" does) is read where it
// holds ASCII only, which converts back exactly; any other is unreadable,
// and so is one holding a NUL byte. A last line without its line end is one
// the run was ended in the middle of, before its rename. Paths are read by
// characters, `lead_bytes` telling where a double-byte character starts.
CapturedReading ReadCapturedOutput(std::string_view text, char separator,
                                   const platform::LeadBytes& lead_bytes);

}  // namespace brackenwold::app

#endif  // BRACKENWOLD_APP_CAPTURED_OUTPUT_H_
