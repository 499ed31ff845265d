#ifndef BRACKENWOLD_APP_UNDO_H_
#define BRACKENWOLD_APP_UNDO_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/lead_bytes.h"
#include "platform/output_stream.h"
#include "walk/problem_line.h"

namespace brackenwold::app {

// One rename a journal records, as a run printed it.
struct JournalEntry {
  std::size_t line;
  std::string old_path;
  std::string new_path;
};

// The renames a journal records, and the lines that were refused with why.
struct JournalReading {
  std::vector<JournalEntry> entries;
  // Each refused line as "line N: reason".
  std::vector<std::string> refusals;
  // True when a refused line is one that no run could have written, so that
  // the journal was edited and nothing in it may be trusted. A last line
  // without its line end is only what a run that was killed leaves.
  bool tampered = false;
};

// Reads a run's standard output: lines of "OLD => NEW" ending in CR LF.
// A line is refused when " => " does not split it into exactly two paths,
// when OLD and NEW do not lie in the same folder (the same bytes up to the
// last `separator`), when NEW is not what the repair makes of OLD for some
// starting digit, or when it is the last line and lacks its CR LF. Paths
// are read by characters as the repair reads them, `lead_bytes` telling
// where a double-byte character starts.
JournalReading ReadJournal(std::string_view text, char separator,
                           const platform::LeadBytes& lead_bytes);

struct UndoResult {
  // A failure here means a line could not be written; nothing after it was
  // reversed.
  platform::Status output;
  bool had_problems = false;
};

// Reverses the renames of `entries`, last first: for each it writes
// "NEW => OLD" to `report` and then renames NEW back to OLD, never
// replacing a file. Paths are used as written, relative to the working
// folder. A rename that fails gets a line on `problems` and the undo goes
// on.
UndoResult ReverseRenames(const std::vector<JournalEntry>& entries,
                          platform::FileSystem& file_system,
                          platform::OutputStream& report,
                          walk::ProblemLines& problems);

}  // namespace brackenwold::app

#endif  // BRACKENWOLD_APP_UNDO_H_
